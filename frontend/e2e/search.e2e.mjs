// The search document in Debian's chromium, served by the asset host: the bytes of the build,
// its content policy enforced without a violation, and the bridge's permission decisions.
import { spawn, execFileSync } from "node:child_process";
import { readFileSync, mkdirSync } from "node:fs";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const host = process.env.VORLIX_ASSET_HOST;
const dist = process.env.VORLIX_DIST;
const shots = process.env.VORLIX_SCREENSHOTS ?? "e2e-screenshots";
assert.ok(host && dist, "VORLIX_ASSET_HOST and VORLIX_DIST must be set");

function startHost() {
  const child = spawn(host, [], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the asset host did not start")), 10000);
    child.on("exit", (code) => reject(new Error(`the asset host exited with ${code}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const match = /^port (\d+)$/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1]) });
      }
    });
  });
}

const executablePath = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
const { child, port } = await startHost();
const browser = await chromium.launch({ executablePath, args, headless: true, timeout: 30000 });
let failed = false;
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(10000);
  const violations = [];
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/.test(message.text())) {
      violations.push(message.text());
    }
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });

  const response = await page.goto(`http://127.0.0.1:${port}/search`);
  assert.equal(response.status(), 200);
  assert.equal(await response.text(), readFileSync(`${dist}/search.html`, "utf8"));
  const policy = response.headers()["content-security-policy"];
  assert.match(policy ?? "", /^script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; object-src 'none'; base-uri 'none'; connect-src 'self' /);
  await page.waitForSelector('[data-page="search"]', { state: "attached" });
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: `${shots}/search.png` });
  // The build's own scripts and styles run under the policy untouched.
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(violations, []);

  // The policy is enforced: a script slipped into the page does not run.
  const injectedRan = await page.evaluate(async () => {
    window.__injected = false;
    const reported = new Promise((resolve, reject) => {
      document.addEventListener("securitypolicyviolation", resolve, { once: true });
      setTimeout(() => reject(new Error("no violation was reported")), 5000);
    });
    const script = document.createElement("script");
    script.textContent = "window.__injected = true;";
    document.body.appendChild(script);
    await reported;
    return window.__injected;
  });
  assert.equal(injectedRan, false, "an inline script ran despite the policy");
  const expectedViolations = await page.evaluate(() => window.__violations.splice(0));
  assert.equal(expectedViolations.length, 1, `violations: ${expectedViolations}`);

  const call = (p, command, body = {}) =>
    p.evaluate(
      async ([command, body]) => {
        const reply = await fetch(`/bridge/${command}`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(body),
        });
        return { status: reply.status, body: await reply.json() };
      },
      [command, body],
    );
  const cases = [
    ["plugin:window|start_dragging", {}, 200],
    ["plugin:window|close", {}, 403],
    ["plugin:clipboard-manager|read_text", {}, 403],
    ["plugin:shell|execute", { args: { program: "sh" } }, 403],
    ["plugin:opener|open_url", { args: { url: "file:///x" } }, 403],
    ["plugin:opener|open_url", { args: { url: "ftp://x" } }, 403],
    ["plugin:opener|open_url", { args: { url: "https://vorlix.app" } }, 200],
    ["plugin:shell|open", { args: { path: "https://a.b" } }, 200],
    ["plugin:shell|open", { args: { path: "javascript:x" } }, 403],
    ["search_local_paginated", { args: { keyword: "x" } }, 200],
  ];
  for (const [command, body, status] of cases) {
    const reply = await call(page, command, body);
    assert.equal(reply.status, status, `${command} ${JSON.stringify(body)}: ${JSON.stringify(reply.body)}`);
    if (status === 403) {
      assert.ok(reply.body.error.startsWith(`${command} not allowed: `), reply.body.error);
    }
  }

  // The same page from another origin: the bridge answers it nothing.
  const foreign = await browser.newPage();
  await foreign.goto(`http://localhost:${port}/search`);
  const refused = await call(foreign, "plugin:window|start_dragging");
  assert.equal(refused.status, 403, JSON.stringify(refused.body));
  const ownRefused = await call(foreign, "search_local_paginated");
  assert.equal(ownRefused.status, 403, JSON.stringify(ownRefused.body));

  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  console.log("search page: ok");
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
  child.kill();
}
process.exit(failed ? 1 : 0);
