// Page changes of the result list with 100 rows of long names and snippets in Debian's chromium:
// the time from the new page's data to its laid-out rows (the commit, style and layout), and to
// the end of the frame that draws them, beside a plain list of the same 100 names. The page is
// built with the pages' own Vite and React from bench/result_list into a temporary folder.
//
//   node bench/result_list_bench.mjs      (after npm ci in frontend/)
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const frontend = path.join(here, '..', 'frontend');
const modules = path.join(frontend, 'node_modules');
const load = (name) => import(path.join(modules, name));

const { build } = await load('vite/dist/node/index.js');
const react = (await load('@vitejs/plugin-react/dist/index.js')).default;
const tailwindcss = (await load('@tailwindcss/vite/dist/index.mjs')).default;
const { launchBrowser } = await import('../frontend/e2e/harness.mjs');

const WARM = 20;
const CHANGES = 100;

// The page's own imports of React resolve from the pages' packages, as the pages' do.
const out = mkdtempSync(path.join(tmpdir(), 'vorlix-result-bench-'));
process.chdir(frontend);
await build({
    configFile: false,
    logLevel: 'warn',
    root: path.join(here, 'result_list'),
    plugins: [react(), tailwindcss()],
    resolve: {
        alias: [
            { find: '@', replacement: path.join(frontend, 'src') },
            { find: /^react$/, replacement: path.join(modules, 'react/index.js') },
            { find: /^react\/jsx-runtime$/, replacement: path.join(modules, 'react/jsx-runtime.js') },
            { find: /^react-dom$/, replacement: path.join(modules, 'react-dom/index.js') },
            { find: /^react-dom\/client$/, replacement: path.join(modules, 'react-dom/client.js') },
        ],
    },
    build: { outDir: out, emptyOutDir: true },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((request, response) => {
    const file = path.join(out, new URL(request.url, 'http://x').pathname.replace(/\/$/, '/index.html'));
    try {
        const body = readFileSync(file);
        response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
        response.end(body);
    } catch {
        response.writeHead(404);
        response.end();
    }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await launchBrowser();
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('[data-testid="result-row"]');
    const figures = {};
    for (const kind of ['list', 'plain']) {
        figures[kind] = await page.evaluate(
            async ({ kind, warm, changes }) => {
                const commit = [];
                const work = [];
                const frame = [];
                const filling = [];
                for (let i = 0; i < warm + changes; ++i) {
                    const took = await window.__bench.change(kind);
                    if (i >= warm) {
                        commit.push(took.commit);
                        work.push(took.work);
                        frame.push(took.frame);
                        filling.push(took.filling);
                    }
                }
                return { commit, work, frame, filling };
            },
            { kind, warm: WARM, changes: CHANGES },
        );
    }
    const stats = (values) => {
        const sorted = [...values].sort((a, b) => a - b);
        const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
        return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
    };
    console.log(`page changes: ${CHANGES} (after ${WARM} to warm up), 100 rows a page, viewport 1024 x 700`);
    for (const [kind, label] of [['list', 'ResultList'], ['plain', 'plain list of names']]) {
        console.log(`${label}:`);
        console.log(`  commit:                          ${stats(figures[kind].commit)}`);
        console.log(`  commit, style and layout:        ${stats(figures[kind].work)}`);
        console.log(`  to the end of the next frame:    ${stats(figures[kind].frame)}`);
        console.log(`  longest frame gap, rows after:   ${stats(figures[kind].filling)}`);
    }
} finally {
    await browser.close();
    server.close();
    rmSync(out, { recursive: true, force: true });
}
