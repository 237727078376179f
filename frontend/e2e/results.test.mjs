// The search page's result rows, their menu, the onboarding dialog and the cloud counter in
// Debian's chromium, against the test host over an indexed fixture tree. The account service is
// answered inside the browser; "xdg-open" is a stub on the host's PATH that records its
// argument.
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { T0, makeFixture } from '../../tests/testhost/fixture.mjs';
import { waitFor } from '../../tests/testhost/host.mjs';
import { mockService, ok } from './accountService.mjs';
import { launchBrowser, screenshot, startHost, withBridge } from './harness.mjs';

// Cloud rows as the search service sends them: one with an address, one without.
const CLOUD_ROWS = [
    {
        name: 'Budget plan.docx',
        relativePath: 'Team/Budget plan.docx',
        highlightContent:
            'the <em class="hit" onclick="window.__snippetRan = true">budget</em> plan' +
            '<script>window.__snippetRan = true</script><img src="x" onerror="window.__snippetRan = true">',
        lastModified: (T0 + 100) * 1000,
        docSize: 1536,
        sourceType: 10,
        sourceTypeName: 'Google Drive',
        sourceId: 's1',
        url: 'https://drive.example/doc/1',
    },
    {
        name: 'Budget notes.txt',
        relativePath: 'Team/Budget notes.txt',
        highlightContent: 'no address for these <em>budget</em> notes',
        lastModified: (T0 + 200) * 1000,
        docSize: 10,
        sourceType: 11,
        sourceTypeName: 'Dropbox',
        sourceId: 's2',
    },
];

let fixture;
let stub;
let host;
let browser;

before(async () => {
    fixture = await makeFixture();
    stub = await mkdtemp(path.join(tmpdir(), 'vorlix-stub-'));
    await writeFile(path.join(stub, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${stub}/runs.log'\n`);
    await chmod(path.join(stub, 'xdg-open'), 0o755);
    // The host takes the stub from the PATH it starts with; nothing else here runs xdg-open.
    const pathBefore = process.env.PATH;
    process.env.PATH = `${stub}:${pathBefore}`;
    try {
        host = await startHost({ args: ['--top', fixture.root] });
    } finally {
        process.env.PATH = pathBefore;
    }
    await host.invoke('start_indexing', {});
    await waitFor(async () => {
        // A keyword search counts at most the settings' 100 results.
        const items = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 1, pageSize: 20 });
        const names = await host.invoke('search_local_paginated', { kw: 'notes', pageNo: 1, pageSize: 20 });
        return items.total === 100 && names.total >= 1 ? true : null;
    }, 'the fixture names to be indexed');
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await host?.close();
    await fixture?.remove();
    if (stub) await rm(stub, { recursive: true, force: true });
});
beforeEach(async () => {
    await writeFile(path.join(stub, 'runs.log'), '');
});

const inFixture = (relative) => path.join(fixture.root, relative);

// The search page with a fake clock (it still runs on its own unless pushed forward) and the
// account service's answers; `plan` answers the cloud counter's reads.
async function openSearch({ plan = () => ok({ allDatasourceStatus: 'done' }) } = {}) {
    const page = await browser.newPage();
    await withBridge(page, host);
    await page.clock.install();
    const service = await mockService(page, {
        '/supersearch/searchByKeyword': ok({ total: CLOUD_ROWS.length, rows: CLOUD_ROWS }),
        '/plan/getMyPlan': plan,
    });
    await page.goto(`${host.base}/search`);
    await page.locator('[data-page="search"][data-state="idle"]').waitFor();
    return { page, service };
}

async function search(page, text) {
    const box = page.getByRole('textbox', { name: 'Search input box' });
    await box.fill(text);
    await box.press('Enter');
    await page.locator('[data-testid="result-row"]').first().waitFor();
}

async function showLocal(page) {
    await page.locator('[data-tab="local"]').click();
    await page.locator('[data-testid="result-row"][data-path^="/"]').first().waitFor();
}

const row = (page, p) => page.locator(`[data-testid="result-row"][data-path="${p}"]`);
const menu = (page) => page.getByRole('menu');

async function desktopRequests() {
    return (await host.get('/__test/state')).desktop;
}

async function stubRuns(count) {
    return waitFor(async () => {
        const lines = (await readFile(path.join(stub, 'runs.log'), 'utf8')).split('\n').filter(Boolean);
        return lines.length >= count ? lines : null;
    }, `${count} runs of xdg-open`, 10_000);
}

async function logLines() {
    const dir = path.join(host.dataDir, 'log');
    const files = (await readdir(dir)).filter((f) => f.endsWith('.log'));
    const texts = await Promise.all(files.map((f) => readFile(path.join(dir, f), 'utf8')));
    return texts.join('').split('\n');
}

test('a click on a file logs the opening at WARN and opens it with its application', async () => {
    const { page } = await openSearch();
    await search(page, 'notes');
    await showLocal(page);
    await screenshot(page, 'result-rows-local');
    const file = inFixture('docs/notes.md');
    const before = (await desktopRequests()).length;
    await row(page, file).click();
    const opened = await waitFor(async () => {
        const added = (await desktopRequests()).slice(before);
        return added.length > 0 ? added : null;
    }, 'the opener request');
    assert.deepEqual(opened, [{ op: 'open_path', path: file }]);
    const logged = await waitFor(async () => {
        const line = (await logLines()).find((l) => l.endsWith(` - frontend - 打开文件: ${file}`));
        return line ?? null;
    }, 'the log line');
    assert.match(logged, / - WARN - frontend - /);
    await page.close();
});

test('the containing-folder entry opens a file\'s folder, and a folder itself', async () => {
    const { page } = await openSearch();
    await search(page, 'notes');
    await showLocal(page);
    await row(page, inFixture('docs/notes.md')).click({ button: 'right' });
    await screenshot(page, 'result-row-menu');
    assert.deepEqual(await menu(page).getByRole('menuitem').allTextContents(), ['打开文件', '打开文件所在目录', '复制路径']);
    await menu(page).getByText('打开文件所在目录').click();
    assert.equal(await menu(page).count(), 0);
    assert.deepEqual(await stubRuns(1), [inFixture('docs')]);

    await search(page, 'photos');
    await showLocal(page);
    await row(page, inFixture('photos')).click({ button: 'right' });
    await menu(page).getByText('打开文件所在目录').click();
    assert.deepEqual(await stubRuns(2), [inFixture('docs'), inFixture('photos')]);
    // A click on a folder opens it in the file manager as well.
    await row(page, inFixture('photos')).click();
    assert.deepEqual(await stubRuns(3), [inFixture('docs'), inFixture('photos'), inFixture('photos')]);
    await page.close();
});

test('the copy entry puts the path on the clipboard', async () => {
    const { page } = await openSearch();
    await search(page, '年度报告');
    await showLocal(page);
    const file = inFixture('中文资料/年度报告.txt');
    await row(page, file).click({ button: 'right' });
    await menu(page).getByText('复制路径').click();
    await waitFor(async () => ((await host.get('/__test/state')).clipboard === file ? true : null), 'the clipboard');
    await page.close();
});

test('a right-click anywhere on a row opens its menu and never the view\'s own', async () => {
    const { page } = await openSearch();
    await search(page, 'budget');
    await page.evaluate(() => {
        window.__menuPrevented = [];
        window.addEventListener('contextmenu', (event) => window.__menuPrevented.push(event.defaultPrevented));
    });
    const cloud = row(page, 'Team/Budget plan.docx');
    for (const part of ['result-name', 'result-details', 'result-snippet']) {
        await cloud.getByTestId(part).click({ button: 'right' });
        await menu(page).waitFor();
        await page.keyboard.press('Escape');
        assert.equal(await menu(page).count(), 0, part);
    }
    assert.deepEqual(await page.evaluate(() => window.__menuPrevented), [true, true, true]);
    await page.close();
});

test('the menu closes when the list scrolls and on Escape', async () => {
    const { page } = await openSearch();
    await search(page, 'item');
    await showLocal(page);
    const first = page.locator('[data-testid="result-row"]').first();
    await first.click({ button: 'right' });
    await menu(page).waitFor();
    await page.keyboard.press('Escape');
    await menu(page).waitFor({ state: 'detached' });

    await first.click({ button: 'right' });
    await menu(page).waitFor();
    const box = await first.boundingBox();
    await page.mouse.move(box.x + 20, box.y + 10);
    await page.mouse.wheel(0, 300);
    await menu(page).waitFor({ state: 'detached' });
    await page.close();
});

test('a cloud row offers only open, opens its address, and a row without one does nothing', async () => {
    const { page } = await openSearch();
    await search(page, 'budget');
    await screenshot(page, 'result-rows-cloud');
    await row(page, 'Team/Budget notes.txt').click({ button: 'right' });
    assert.deepEqual(await menu(page).getByRole('menuitem').allTextContents(), ['打开文件']);
    const before = (await desktopRequests()).length;
    await menu(page).getByText('打开文件').click();
    await row(page, 'Team/Budget notes.txt').click();
    // The row with an address comes last: when its request is there, the others had their turn.
    await row(page, 'Team/Budget plan.docx').click();
    const opened = await waitFor(async () => {
        const added = (await desktopRequests()).slice(before);
        return added.length > 0 ? added : null;
    }, 'the opener request');
    assert.deepEqual(opened, [{ op: 'open_url', url: 'https://drive.example/doc/1' }]);
    await page.close();
});

test('a cloud snippet shows its text and em hits only', async () => {
    const { page } = await openSearch();
    await search(page, 'budget');
    const snippet = row(page, 'Team/Budget plan.docx').getByTestId('result-snippet');
    assert.equal(await snippet.innerHTML(), 'the <em>budget</em> plan');
    assert.equal(await page.evaluate(() => window.__snippetRan ?? null), null);
    const hit = await snippet.locator('em').evaluate((em) => {
        const style = getComputedStyle(em);
        return { background: style.backgroundColor, fontStyle: style.fontStyle };
    });
    assert.notEqual(hit.background, 'rgba(0, 0, 0, 0)');
    assert.equal(hit.fontStyle, 'normal');
    await page.close();
});

test('onboarding: two steps, closed only by its buttons, reopened at step 1', async () => {
    const { page } = await openSearch();
    const dialog = page.getByTestId('onboarding-dialog');
    const video = page.getByTestId('onboarding-video');
    await page.getByRole('button', { name: 'Getting Started' }).click();
    await dialog.waitFor();
    await page.waitForTimeout(350); // the fade and zoom of the opening, for the picture
    await screenshot(page, 'onboarding-step1');
    const attributes = await video.evaluate((v) => ({
        src: v.getAttribute('src'),
        muted: v.muted && v.hasAttribute('muted'),
        loop: v.loop,
        autoplay: v.autoplay,
        inline: v.hasAttribute('playsinline'),
    }));
    assert.deepEqual(attributes, { src: '/tutorial/tut01.mp4', muted: true, loop: true, autoplay: true, inline: true });
    const served = await page.evaluate(async () => {
        const response = await fetch('/tutorial/tut01.mp4');
        return { status: response.status, type: response.headers.get('content-type'), size: (await response.arrayBuffer()).byteLength };
    });
    assert.equal(served.status, 200);
    assert.match(served.type, /^video\/mp4/);
    assert.ok(served.size > 1000, String(served.size));

    // Back is there but neither seen nor usable on the first step.
    const back = dialog.locator('button:text-is("Back")');
    assert.equal(await back.isVisible(), false);
    assert.equal(await back.isDisabled(), true);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    assert.equal(await dialog.count(), 1);
    assert.equal(await page.getByRole('heading', { name: 'Bind Platform Account' }).count(), 1);

    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('heading', { name: 'Quick Search' }).waitFor();
    assert.equal(await video.getAttribute('src'), '/tutorial/tut02.mp4');
    await screenshot(page, 'onboarding-step2');
    await page.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('vorlix-onboarding-shown')), 'true');

    await page.getByRole('button', { name: 'Getting Started' }).click();
    await page.getByRole('heading', { name: 'Bind Platform Account' }).waitFor();
    assert.equal(await video.getAttribute('src'), '/tutorial/tut01.mp4');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Start' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.close();
});

// Answers the counter's reads in turn; the last answer repeats.
function plans(...answers) {
    let next = 0;
    return () => ok(answers[Math.min(next++, answers.length - 1)]);
}

const counter = (page) => page.getByTestId('cloud-index-status');
const reads = (service) => service.to('/plan/getMyPlan').length;

test('cloud counter: none of the counts reads 0, both are added with grouping', async () => {
    const { page, service } = await openSearch({
        plan: plans(
            { allDatasourceStatus: 'running' },
            { usedTotalDocCount: 1000, usedTotalOnlyDocNameCount: 234, allDatasourceStatus: 'done' },
        ),
    });
    await search(page, 'budget');
    await counter(page).filter({ hasText: 'Indexing: 0 cloud files' }).waitFor();
    await page.clock.fastForward(5000);
    await counter(page).filter({ hasText: 'Indexed: 1,234 cloud files' }).waitFor();
    assert.equal(reads(service), 2);
    await page.close();
});

test('cloud counter: read again every 5 s while running, then grey; leaving the tab cancels the re-read', async () => {
    const { page, service } = await openSearch({
        plan: plans(
            { usedTotalDocCount: 10, allDatasourceStatus: 'running' },
            { usedTotalDocCount: 20, allDatasourceStatus: 'running' },
            { usedTotalDocCount: 30, allDatasourceStatus: 'done' },
            { usedTotalDocCount: 40, allDatasourceStatus: 'running' },
        ),
    });
    await search(page, 'budget');
    await counter(page).filter({ hasText: 'Indexing: 10 cloud files' }).waitFor();
    const label = counter(page).locator('span').first();
    assert.equal(await label.evaluate((e) => getComputedStyle(e).color === getComputedStyle(e.parentElement).color), false);
    const green = await label.evaluate((e) => getComputedStyle(e).color);
    await page.clock.fastForward(5000);
    await counter(page).filter({ hasText: 'Indexing: 20 cloud files' }).waitFor();
    await page.clock.fastForward(5000);
    await counter(page).filter({ hasText: 'Indexed: 30 cloud files' }).waitFor();
    assert.notEqual(await label.evaluate((e) => getComputedStyle(e).color), green);
    await page.clock.fastForward(20_000);
    assert.equal(reads(service), 3);

    // Mounted again on the Cloud tab: running, then the Local Files tab before the re-read.
    await page.locator('[data-tab="local"]').click();
    await page.getByTestId('local-index-status').waitFor();
    await page.locator('[data-tab="cloud"]').click();
    await counter(page).filter({ hasText: 'Indexing: 40 cloud files' }).waitFor();
    await page.locator('[data-tab="local"]').click();
    await counter(page).waitFor({ state: 'detached' });
    await page.clock.fastForward(20_000);
    assert.equal(reads(service), 4);
    await page.close();
});
