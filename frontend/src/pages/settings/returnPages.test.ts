// The OAuth return pages the loopback listener shows in the user's browser.
import { JSDOM, VirtualConsole } from "jsdom";
import { describe, expect, it } from "vitest";
import { RETURN_PAGES, returnPage } from "../../../tools/return-pages.mjs";

function served(file: string): string {
  return returnPage(RETURN_PAGES[file]);
}

// The page opened at `address`, and the addresses its script tried to navigate to.
function open(file: string, address: string) {
  const navigations: string[] = [];
  const console = new VirtualConsole();
  console.on("jsdomError", (error) => {
    if (error.message.includes("navigation")) navigations.push(error.message);
  });
  // The page's one-second timer, run by the test.
  const ticks: (() => void)[] = [];
  const closed = { count: 0 };
  const dom = new JSDOM(served(file), {
    url: address,
    runScripts: "dangerously",
    virtualConsole: console,
    beforeParse(window) {
      window.setInterval = ((tick: () => void) => ticks.push(tick)) as never;
      window.clearInterval = (() => ticks.splice(0)) as never;
      window.close = () => void closed.count++;
    },
  });
  const text = (id: string) => dom.window.document.getElementById(id)?.textContent;
  const button = dom.window.document.getElementById("return") as HTMLAnchorElement;
  const tick = () => ticks.forEach((t) => t());
  return { dom, navigations, text, button, tick, closed };
}

describe("the OAuth return pages", () => {
  it("are three, the unsuffixed one the Chinese page, each titled and marked English", () => {
    expect(Object.keys(RETURN_PAGES).sort()).toEqual(["auth_page.html", "auth_page_en.html", "auth_page_zh.html"]);
    expect(served("auth_page.html")).toBe(served("auth_page_zh.html"));
    for (const file of Object.keys(RETURN_PAGES)) {
      expect(served(file)).toContain('<html lang="en">');
      expect(served(file)).toContain("<title>Authentication Successful</title>");
    }
  });

  it("hand a redirect with a code to the application with the query unchanged", () => {
    const page = open("auth_page_en.html", "http://127.0.0.1:14201/?code=c&state=s");
    expect(page.button.href).toBe("vorlix://oauth/callback?code=c&state=s");
    expect(page.navigations).toHaveLength(1);
    expect(page.text("heading")).toBe("Authentication Successful!");
    expect(page.dom.window.document.documentElement.lang).toBe("en");
    page.dom.window.close();
  });

  it.each([
    ["auth_page_en.html", "?error=access_denied&state=s", "Authentication failed", "Please return to the application and try again."],
    ["auth_page_en.html", "?state=s", "Authentication failed", "Please return to the application and try again."],
    ["auth_page_zh.html", "?error=access_denied&code=c", "认证失败", "请返回应用程序重试。"],
  ])("%s with %s shows the failure and does not deep-link", (file, query, heading, message) => {
    const page = open(file, `http://127.0.0.1:14201/${query}`);
    expect(page.text("heading")).toBe(heading);
    expect(page.text("message")).toBe(message);
    expect(page.navigations).toHaveLength(0);
    expect(page.button.hidden).toBe(true);
    expect(page.button.getAttribute("href")).toBe("#");
    page.dom.window.close();
  });

  it("count down each second, then try to close and ask to be closed by hand", () => {
    const page = open("auth_page_zh.html", "http://127.0.0.1:14201/?code=c&state=s");
    expect(page.text("countdown")).toBe("此页面将在 15 秒后自动关闭…");
    page.tick();
    expect(page.text("countdown")).toBe("此页面将在 14 秒后自动关闭…");
    for (let i = 0; i < 13; i++) page.tick();
    expect(page.text("countdown")).toBe("此页面将在 1 秒后自动关闭…");
    expect(page.closed.count).toBe(0);
    page.tick();
    expect(page.closed.count).toBe(1);
    expect(page.text("countdown")).toBe("如果页面未自动关闭，请手动关闭此页。");
    page.tick();
    expect(page.closed.count).toBe(1);
  });
});
