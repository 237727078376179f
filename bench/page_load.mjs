// Loads /search ten times in Debian's chromium against vorlix-testhost and prints the time to
// the first paint (the pre-drawn start-up screen) and to the page's first frame (the page in
// place of the start-up screen), with the size of the scripts the page loads, raw and
// compressed as brotli (as the asset table stores them) and gzip.
//
//   node bench/page_load.mjs    (VORLIX_TESTHOST names another host than the plain build's)
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

process.env.VORLIX_TESTHOST ??= new URL('../build/relwithdebinfo/src/ui/testhost/vorlix-testhost', import.meta.url).pathname;
const { launchBrowser, startHost, withBridge } = await import('../frontend/e2e/harness.mjs');

const LOADS = 10;
const host = await startHost({ args: ['--fake-walk', '5000:1500'] });
const browser = await launchBrowser();
try {
    const paints = [];
    const frames = [];
    let scripts = new Map();
    for (let i = 0; i < LOADS; ++i) {
        // A new page each time, so that nothing of the previous load is reused but the
        // browser's own caches, as at a start of the program.
        const page = await withBridge(await browser.newPage(), host);
        const loaded = new Map();
        page.on('response', async (response) => {
            if (response.request().resourceType() === 'script') {
                loaded.set(new URL(response.url()).pathname, await response.body());
            }
        });
        await page.goto(`${host.base}/search`);
        await page.waitForSelector('[data-page="search"]');
        const timing = await page.evaluate(() => ({
            paint: performance.getEntriesByName('first-paint')[0]?.startTime ?? NaN,
            frame: window.__bridgeRecord.pageShownAt,
        }));
        paints.push(timing.paint);
        frames.push(timing.frame);
        scripts = loaded;
        await page.close();
    }
    const stats = (values) => {
        const sorted = [...values].sort((a, b) => a - b);
        return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
    };
    let raw = 0;
    let brotli = 0;
    let gzip = 0;
    for (const body of scripts.values()) {
        raw += body.length;
        brotli += brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
        gzip += gzipSync(body, { level: 9 }).length;
    }
    const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
    console.log(`loads of /search: ${LOADS}`);
    console.log(`first paint (start-up screen): ${stats(paints)}`);
    console.log(`first frame of the page:       ${stats(frames)}`);
    console.log(`scripts: ${scripts.size} files, ${kb(raw)} raw, ${kb(brotli)} brotli, ${kb(gzip)} gzip`);
} finally {
    await browser.close();
    await host.close();
}
