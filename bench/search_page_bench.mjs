// Types keywords of 1 to 6 letters into the search page in Debian's chromium against
// vorlix-testhost over a 100,000-file tree indexed by the real pipeline, and prints the time
// from Enter until the local rows are drawn (p50, p99), beside the host's own time for the
// same command called straight over HTTP (no page, no rendering).
//
//   node bench/search_page_bench.mjs [FILES]    (VORLIX_TESTHOST names another host)
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

process.env.VORLIX_TESTHOST ??= new URL('../build/relwithdebinfo/src/ui/testhost/vorlix-testhost', import.meta.url).pathname;
const { launchBrowser, startHost, withBridge } = await import('../frontend/e2e/harness.mjs');
const { waitFor } = await import('../tests/testhost/host.mjs');

const FILES = Number(process.argv[2] ?? 100_000);
const ROUNDS = 10;
// Words of 1 to 6 letters; each name holds two of them, and each keyword is one.
const WORDS = ['x', 'go', 'tax', 'plan', 'notes', 'budget', 'q', 'cv', 'map', 'memo', 'draft', 'report',
    'z', 'hr', 'pay', 'trip', 'photo', 'design', 'k', 'ux'];
const EXTENSIONS = ['txt', 'pdf', 'md', 'jpg', 'docx', 'xlsx', 'mp3', 'png'];
const KEYWORDS = ['x', 'go', 'tax', 'plan', 'notes', 'budget', 'q', 'cv', 'map', 'memo', 'draft', 'report'];

async function makeTree(root, count) {
    const perFolder = 1000;
    for (let folder = 0; folder * perFolder < count; ++folder) {
        const dir = path.join(root, `f${String(folder).padStart(3, '0')}`);
        await mkdir(dir);
        const writes = [];
        for (let i = folder * perFolder; i < Math.min(count, (folder + 1) * perFolder); ++i) {
            const name = `${WORDS[i % WORDS.length]}-${WORDS[(i * 7) % WORDS.length]}-${i}.${EXTENSIONS[i % EXTENSIONS.length]}`;
            writes.push(writeFile(path.join(dir, name), ''));
        }
        await Promise.all(writes);
    }
}

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const root = await mkdtemp(path.join(tmpdir(), 'vorlix-bench-tree-'));
let host;
let browser;
try {
    let started = Date.now();
    await makeTree(root, FILES);
    console.log(`tree: ${FILES} files in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    host = await startHost({ args: ['--top', root] });
    started = Date.now();
    await host.invoke('start_indexing', {});
    await waitFor(async () => {
        const metrics = await host.invoke('walk_metrics', {});
        return metrics.percent >= 100 && metrics.total_files >= FILES ? metrics : null;
    }, 'the walk', 600_000);
    console.log(`indexed by the pipeline in ${((Date.now() - started) / 1000).toFixed(1)} s`);

    browser = await launchBrowser();
    const page = await withBridge(await browser.newPage(), host);
    await page.route('https://api.vorlix.app/api/**', (route) =>
        route.fulfill({
            contentType: 'application/json',
            headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' },
            body: JSON.stringify({ _success: true, _data: { total: 0, rows: [] } }),
        }),
    );
    await page.goto(`${host.base}/search`);
    const box = page.getByLabel('Search input box');
    await box.waitFor();
    await box.fill('warm');
    await box.press('Enter');
    await page.getByRole('tab', { name: /Local Files/ }).click();

    const pageTimes = [];
    const rowCounts = [];
    const hostTimes = [];
    for (let round = 0; round < ROUNDS; ++round) {
        for (const keyword of KEYWORDS) {
            await box.fill(keyword);
            // Enter is pressed inside the page, so that its time and the drawing's share a clock.
            const ms = await page.evaluate(
                () =>
                    new Promise((resolve, reject) => {
                        const area = () => document.querySelector('[data-testid="result-area"]');
                        const textarea = document.querySelector('textarea');
                        let cleared = false;
                        const timer = setTimeout(() => reject(new Error('no rows within 10 s')), 10_000);
                        // Done when the spinner that the search put up gives way to rows, or
                        // to the empty state when nothing matched.
                        const observer = new MutationObserver(() => {
                            const rows = area()?.querySelectorAll('.file-row').length ?? 0;
                            const empty = area()?.querySelector('[data-testid="empty-state"]') !== null;
                            if (!cleared) {
                                cleared = rows === 0 && !empty;
                                return;
                            }
                            if (rows > 0 || empty) {
                                const end = performance.now();
                                observer.disconnect();
                                clearTimeout(timer);
                                resolve({ ms: end - begin, rows });
                            }
                        });
                        observer.observe(document.body, { childList: true, subtree: true });
                        const begin = performance.now();
                        textarea.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
                    }),
            );
            pageTimes.push(ms.ms);
            if (round === 0) {
                rowCounts.push(`${keyword}:${ms.rows}`);
            }
            const t0 = performance.now();
            await host.invoke('search_local_paginated', { kw: keyword, pageNo: 1, pageSize: 20 });
            hostTimes.push(performance.now() - t0);
        }
    }
    const line = (label, values) =>
        `${label}: p50 ${percentile(values, 50).toFixed(1)} ms, p99 ${percentile(values, 99).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;
    console.log(`searches: ${pageTimes.length} (${KEYWORDS.length} keywords of 1-6 letters x ${ROUNDS})`);
    console.log(`rows drawn per keyword: ${rowCounts.join(' ')}`);
    console.log(line('page, Enter -> local rows drawn', pageTimes));
    console.log(line('host, search_local_paginated over HTTP', hostTimes));
} finally {
    await browser?.close();
    await host?.close();
    await rm(root, { recursive: true, force: true });
}
