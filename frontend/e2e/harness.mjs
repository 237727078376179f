// Debian's chromium (found on PATH) against vorlix-testhost, which serves the packed pages.
// `withBridge` gives a page the same two bridge objects the window's start script defines,
// carried over the host's /__ipc and /__events, so the page code runs unchanged; a page
// without them runs in browser mode.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export { startHost } from '../../tests/testhost/host.mjs';

// Nothing but the page under test talks to the network.
const QUIET_FLAGS = [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-default-apps',
    '--disable-domain-reliability',
    '--disable-client-side-phishing-detection',
    '--disable-sync',
    '--disable-breakpad',
    '--disable-features=OptimizationHints,MediaRouter,Translate,AutofillServerCommunication,CertificateTransparencyComponentUpdater',
    '--metrics-recording-only',
    '--no-default-browser-check',
    '--no-first-run',
    '--no-pings',
];

// A browser on a fresh profile, removed again by close().
export async function launchBrowser() {
    const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
    const profile = mkdtempSync(path.join(tmpdir(), 'vorlix-chromium-'));
    const args = [...QUIET_FLAGS, ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
    const context = await chromium.launchPersistentContext(profile, {
        executablePath,
        args,
        headless: true,
        timeout: 30_000,
        viewport: { width: 1024, height: 700 },
    });
    return {
        context,
        async newPage() {
            const page = await context.newPage();
            page.setDefaultTimeout(10_000);
            // The window shell hands the pages over uncompressed; the host's HTTP server would
            // otherwise brotli-compress every script on the fly, which takes seconds.
            await page.setExtraHTTPHeaders({ 'Accept-Encoding': 'identity' });
            return page;
        },
        async close() {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// Runs in the page before its scripts. Besides the bridge it records, in page time
// (performance.now()), each call made, each event received, and when a page first shows.
function defineBridge({ token }) {
    const record = { calls: [], events: [], pageShownAt: null, eventsOpen: false };
    window.__bridgeRecord = record;
    const call = async (cmd, args) => {
        record.calls.push({ cmd, args: args ?? {}, at: performance.now() });
        const response = await fetch('/__ipc', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Vorlix-Token': token },
            body: JSON.stringify({ cmd, args: args ?? {} }),
        });
        const reply = await response.json();
        if (!reply.ok) {
            throw new Error(typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error));
        }
        return reply.value;
    };
    const source = new EventSource(`/__events?token=${token}`);
    source.addEventListener('open', () => (record.eventsOpen = true));
    const listeners = new Map();
    const subscribed = new Set();
    let next = 1;
    const listen = (event, handler) => {
        if (!subscribed.has(event)) {
            subscribed.add(event);
            source.addEventListener(event, (message) => {
                record.events.push({ event, at: performance.now() });
                const payload = JSON.parse(message.data);
                for (const entry of [...listeners.values()]) {
                    if (entry.event === event) entry.handler({ event, payload });
                }
            });
        }
        const id = next++;
        listeners.set(id, { event, handler });
        return id;
    };
    const unlisten = (id) => {
        listeners.delete(id);
    };
    Object.defineProperty(window, '__VORLIX_INTERNALS__', {
        value: Object.freeze({ invoke: call, listen, unlisten }),
    });
    Object.defineProperty(window, '__VORLIX_OS__', {
        value: Object.freeze({ platform: 'linux', invoke: call }),
    });
    new MutationObserver((_, observer) => {
        if (document.querySelector('[data-page]')) {
            record.pageShownAt = performance.now();
            observer.disconnect();
        }
    }).observe(document, { childList: true, subtree: true });
}

export async function withBridge(page, host) {
    await page.addInitScript(defineBridge, { token: host.token });
    return page;
}

// The page's calls of `cmd` so far, in page time.
export function pageCalls(page, cmd) {
    return page.evaluate((name) => window.__bridgeRecord.calls.filter((c) => c.cmd === name), cmd);
}

export async function screenshot(page, name) {
    const dir = process.env.VORLIX_SCREENSHOTS ?? 'e2e-screenshots';
    mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// The built module that holds the shared services, as the pages load it.
export async function importServices(page) {
    return page.evaluate(async () => {
        const manifest = await (await fetch('/manifest.json')).json();
        const entry = Object.values(manifest).find((chunk) => chunk.name === 'services' && chunk.isEntry);
        window.__services = await import(`/${entry.file}`);
        return Object.keys(window.__services).length;
    });
}
