// The search page in Debian's chromium against the test host: the local half runs through the
// host's real store and pipeline over a fixture tree, the cloud search and the account service
// are answered inside the browser, and the host records each command's exact arguments.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { makeFixture } from '../../tests/testhost/fixture.mjs';
import { waitFor } from '../../tests/testhost/host.mjs';
import { ok } from './accountService.mjs';
import { launchBrowser, pageCalls, screenshot, startHost, withBridge } from './harness.mjs';

const SERVICE = 'https://api.vorlix.app/api';
const USER = { name: 'Ada Lovelace', email: 'ada@example.com' };
const ALL_EXTENSIONS =
    'bmp jpg jpeg gif png webp svg doc docx txt md fb2 rtf odt dotx html htm xlsx xls csv xlsm ppt pptx key potx pdf mp4 mov avi flv f4v mkv webm mp3 wav m4a aac flac';
const DOC_EXTENSIONS = 'doc docx txt md fb2 rtf odt dotx html htm xlsx xls csv xlsm ppt pptx key potx pdf';

let fixture;
let host;
let browser;
const ownBrowsers = [];

before(async () => {
    fixture = await makeFixture();
    host = await startHost({ args: ['--top', fixture.root] });
    browser = await launchBrowser();
    await host.invoke('start_indexing', {});
    await waitFor(async () => {
        const reply = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 1, pageSize: 20 });
        return reply.total >= 60 ? reply : null;
    }, 'the fixture to be indexed');
});
after(async () => {
    for (const own of ownBrowsers) await own.close();
    await browser?.close();
    await host?.close();
    await fixture?.remove();
});

const cloudRows = (prefix, count) =>
    Array.from({ length: count }, (_, i) => ({
        name: `${prefix}-${i}.pdf`,
        relativePath: `cloud/${prefix}-${i}.pdf`,
        highlightContent: `<em>${prefix}</em> ${i}`,
        lastModified: 1_700_000_000_000,
        docSize: 1234,
        sourceType: 10,
        sourceId: 'src-1',
        url: `https://drive.example/${prefix}/${i}`,
    }));

// The account service inside the browser. `answers` maps a path to a function of the request
// body answering an envelope (or a promise of one); every request is kept in order.
async function serviceFor(page, answers) {
    const requests = [];
    await page.route(`${SERVICE}/**`, async (route) => {
        const request = route.request();
        const path = new URL(request.url()).pathname.replace(/^\/api/, '');
        const body = request.postData() ? JSON.parse(request.postData()) : null;
        requests.push({ path, body, at: Date.now() });
        const answer = answers[path] ? await answers[path](body) : ok(null);
        await route
            .fulfill({
                contentType: 'application/json',
                headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' },
                body: JSON.stringify(answer.body),
            })
            .catch(() => {});
    });
    return { requests, to: (path) => requests.filter((r) => r.path === path) };
}

const defaultCloud = (body) => ok({ total: 3, rows: cloudRows(body.keyword.trim(), 3) });

// A search page in the shell with clean page storage. The updater plug-in is answered here
// ("no update"): the host does not serve it.
async function open({ signedIn = false, answers = {}, autoUpdate = false, storage = {}, clock = false } = {}) {
    await host.invoke('set_auto_update', { enabled: autoUpdate });
    // A page with a controlled clock gets a browser of its own: the clock is the whole
    // context's, and a test failing while it stands must not stop the pages of the next ones.
    let owner = browser;
    if (clock) {
        owner = await launchBrowser();
        ownBrowsers.push(owner);
    }
    const page = await owner.newPage();
    if (clock) {
        await page.clock.install();
    }
    await withBridge(page, host);
    const console = [];
    page.on('console', (message) => console.push(message.text()));
    await page.route('**/__ipc', async (route) => {
        const body = JSON.parse(route.request().postData() ?? '{}');
        if (body.cmd === 'plugin:updater|check') {
            await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value: null }) });
        } else {
            await route.continue();
        }
    });
    const service = await serviceFor(page, {
        '/supersearch/searchByKeyword': defaultCloud,
        '/user/me': () => ok(USER),
        ...answers,
    });
    await page.goto(`${host.base}/404`);
    await page.evaluate(
        ({ signedIn, user, storage }) => {
            localStorage.clear();
            if (signedIn) {
                localStorage.setItem('auth-storage', JSON.stringify({ state: { user, isAuthenticated: true }, version: 0 }));
            }
            for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
        },
        { signedIn, user: USER, storage },
    );
    await page.goto(`${host.base}/search`);
    await page.locator('[data-page="search"][data-state="idle"]').waitFor();
    return { page, service, console };
}

const box = (page) => page.getByLabel('Search input box');
const localCalls = async () => (await host.calls()).filter((c) => c.cmd === 'search_local_paginated');
const lastLocal = () => host.lastArgs('search_local_paginated');
const rowNames = (page) => page.locator('[data-testid="result-area"] .file-row').allTextContents();

async function submit(page, text) {
    await box(page).fill(text);
    await box(page).press('Enter');
}

// Waits until the host has recorded `count` local searches in all; answers the last one's
// arguments.
async function localSearchNumber(count) {
    return waitFor(async () => ((await localCalls()).length >= count ? lastLocal() : null), `local search ${count}`, 10_000);
}

async function chooseFromSelect(page, label, option) {
    await page.getByRole('combobox', { name: label }).click();
    await page.getByRole('option', { name: option, exact: true }).click();
}

async function toggleTypes(page, labels) {
    await page.locator('[data-testid="file-type-filter"] button[aria-haspopup="listbox"]').click();
    for (const label of labels) {
        await page.getByRole('option', { name: label }).locator('input').click();
    }
    await page.getByRole('listbox').getByRole('button', { name: 'Close' }).click();
}

const checkedTypes = (page) =>
    page.$$eval('[role="option"][aria-selected="true"]', (options) => options.map((o) => o.textContent.trim()));

test('Enter moves from idle to results and runs both halves with page 1 and size 20', async () => {
    const { page, service } = await open();
    await screenshot(page, 'search-idle');
    const before = (await localCalls()).length;
    await submit(page, '   ');
    await box(page).press('Enter');
    assert.equal(await page.locator('[data-page="search"]').getAttribute('data-state'), 'idle');

    await submit(page, 'item');
    await page.locator('[data-state="results"]').waitFor();
    const args = await localSearchNumber(before + 1);
    assert.deepEqual(args, { kw: 'item', pageNo: 1, pageSize: 20 });
    assert.equal((await localCalls()).length, before + 1);
    const cloud = await waitFor(() => service.to('/supersearch/searchByKeyword')[0] ?? null, 'the cloud search');
    assert.deepEqual(cloud.body, { keyword: 'item', pageNo: 1, pageSize: 20, sort: { field: 'modifiedTime', order: 'desc' } });

    const tabs = page.getByRole('tab');
    await tabs.nth(1).waitFor();
    const [cloudTab, localTab] = await tabs.allTextContents();
    assert.equal(cloudTab, 'Cloud3');
    assert.match(localTab, /^Local Files\d+$/);
    assert.equal(await page.getByRole('tab', { selected: true }).getAttribute('data-tab'), 'cloud');
    await page.locator('.file-row').first().waitFor();
    await screenshot(page, 'search-results');
    await page.getByRole('tab', { name: /Local Files/ }).click();
    assert.ok((await rowNames(page)).every((name) => name.includes('item')));
    await page.close();
});

test('Enter that confirms a composition candidate does not submit; the next one does', async () => {
    const { page } = await open();
    const before = (await localCalls()).length;
    await box(page).fill('budget');
    await box(page).dispatchEvent('compositionstart', { data: '' });
    await box(page).press('Enter');
    await box(page).dispatchEvent('compositionend', { data: 'budget' });
    assert.equal(await page.locator('[data-page="search"]').getAttribute('data-state'), 'idle');
    assert.equal((await localCalls()).length, before);
    // The composition ends a tick after its event.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await box(page).press('Enter');
    await page.locator('[data-state="results"]').waitFor();
    assert.match((await localSearchNumber(before + 1)).kw, /^budget/);
    await page.close();
});

test('filter choices become the recorded arguments of both halves', async () => {
    const { page, service } = await open();
    let count = (await localCalls()).length + 1;
    await submit(page, 'budget');
    await localSearchNumber(count);
    const cloudBodies = () => service.to('/supersearch/searchByKeyword').map((r) => r.body);

    await toggleTypes(page, ['Document']);
    let args = await localSearchNumber(++count);
    assert.equal(args.extOpt, DOC_EXTENSIONS);
    assert.equal(args.isDirOpt, false);
    await toggleTypes(page, ['Document']);
    await localSearchNumber(++count);

    await toggleTypes(page, ['Other']);
    args = await localSearchNumber(++count);
    assert.equal(args.excludeExtOpt, ALL_EXTENSIONS);
    assert.equal(args.isDirOpt, false);
    assert.equal(args.extOpt, undefined);
    const otherBody = await waitFor(() => cloudBodies().find((b) => b.filters?.excludeExtensions) ?? null, 'the cloud body');
    assert.deepEqual(otherBody.filters, { excludeExtensions: ALL_EXTENSIONS.split(' '), isDir: false });

    await page.getByRole('button', { name: 'Reset Filters' }).click();
    args = await localSearchNumber(++count);
    assert.deepEqual(Object.keys(args).sort(), ['kw', 'pageNo', 'pageSize']);

    await chooseFromSelect(page, 'File Size', '1 - 10MB');
    args = await localSearchNumber(++count);
    assert.equal(args.sizeMin, 1048576);
    assert.equal(args.sizeMax, 10485760);

    await chooseFromSelect(page, 'Modified Time', 'Last 1 Day');
    args = await localSearchNumber(++count);
    assert.equal(args.modifiedTimeEnd - args.modifiedTimeStart, 86400);
    const now = Math.floor(Date.now() / 1000);
    assert.ok(Math.abs(args.modifiedTimeEnd - now) < 60, `${args.modifiedTimeEnd} vs ${now}`);

    await page.getByRole('button', { name: 'Reset Filters' }).click();
    await localSearchNumber(++count);
    await toggleTypes(page, ['Image', 'Document', 'Folder']);
    assert.deepEqual(await checkedTypesAfterOpen(page), ['Folder']);
    await toggleTypes(page, ['Video']);
    assert.deepEqual(await checkedTypesAfterOpen(page), ['Video']);
    await page.close();
});

async function checkedTypesAfterOpen(page) {
    await page.locator('[data-testid="file-type-filter"] button[aria-haspopup="listbox"]').click();
    const checked = await checkedTypes(page);
    await page.getByRole('listbox').getByRole('button', { name: 'Close' }).click();
    return checked;
}

test('filter changes gather for 300 ms; blank text searches nothing; custom ranges', async () => {
    const { page } = await open({ clock: true });
    let count = (await localCalls()).length + 1;
    await submit(page, 'budget');
    await localSearchNumber(count);

    // Three size changes, the clock standing still between them: one search, the last size.
    await page.clock.pauseAt(Date.now() + 60_000);
    for (const size of ['< 1MB', '1 - 10MB', '> 100MB']) {
        const trigger = page.getByRole('combobox', { name: 'File Size' });
        await trigger.focus();
        await trigger.press('Enter');
        await page.getByRole('option', { name: size, exact: true }).press('Enter');
        await page.getByRole('option').first().waitFor({ state: 'detached' });
    }
    await page.clock.runFor(299);
    assert.equal((await localCalls()).length, count);
    await page.clock.runFor(1);
    const args = await localSearchNumber(++count);
    assert.equal(args.sizeMin, 104857600);
    assert.equal(args.sizeMax, undefined);
    await page.clock.runFor(1000);
    assert.equal((await localCalls()).length, count);
    await page.clock.resume();

    // A custom range whose start is after its end cannot be confirmed; cancelling without
    // bounds returns to any time and searches without a range 300 ms later.
    await chooseFromSelect(page, 'Modified Time', 'Custom');
    const dialog = page.getByRole('dialog', { name: 'Custom' });
    await dialog.getByLabel('Start').fill('2025-01-02T10:00');
    await dialog.getByLabel('End').fill('2025-01-01T10:00');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    assert.ok(await dialog.isVisible());
    assert.equal((await localCalls()).length, count);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    const afterCancel = await localSearchNumber(++count);
    assert.equal(afterCancel.modifiedTimeStart, undefined);
    assert.equal(afterCancel.sizeMin, 104857600);

    // With blank text filter changes start nothing.
    await box(page).fill('  ');
    await chooseFromSelect(page, 'File Size', '< 1MB');
    await page.clock.runFor(1000);
    assert.equal((await localCalls()).length, count);
    await page.close();
});

test('paging fetches the active tab alone; counts stand until their own reply; a late reply of an abandoned search changes nothing', async () => {
    const gates = [];
    const held = (body) =>
        new Promise((resolve) => gates.push({ body, release: (answer) => resolve(answer) }));
    const { page, service } = await open({
        answers: {
            '/supersearch/searchByKeyword': (body) =>
                body.keyword === 'slow' || body.keyword === 'later' ? held(body) : ok({ total: 80, rows: cloudRows(`p${body.pageNo}`, 20) }),
        },
    });
    await submit(page, 'item');
    await page.getByRole('tab').nth(1).waitFor();
    await page.getByRole('tab', { name: /Local Files/ }).click();
    await page.locator('.file-row').first().waitFor();
    const localNames = await rowNames(page);
    await page.getByRole('tab', { name: /Cloud/ }).click();
    const localBefore = (await localCalls()).length;
    const cloud = () => service.to('/supersearch/searchByKeyword');
    const cloudBefore = cloud().length;
    await page.getByRole('button', { name: 'Go to next page' }).click();
    await page.getByText('p2-0.pdf', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Go to next page' }).click();
    await page.getByText('p3-0.pdf', { exact: true }).waitFor();
    assert.deepEqual(cloud().slice(cloudBefore).map((r) => r.body.pageNo), [2, 3]);
    assert.equal((await localCalls()).length, localBefore);
    await page.getByRole('tab', { name: /Local Files/ }).click();
    assert.deepEqual(await rowNames(page), localNames);
    await page.getByRole('tab', { name: /Cloud/ }).click();

    // A new search: the local reply comes back, the cloud one is held; the Cloud tab keeps
    // its count of 80 until then.
    await submit(page, 'slow');
    await waitFor(() => (gates.length === 1 ? true : null), 'the held cloud search');
    await page.getByRole('tab').nth(1).waitFor();
    assert.match(await page.getByRole('tab', { name: /Cloud/ }).textContent(), /^Cloud80$/);
    // A newer search abandons it; its late reply must not land.
    await submit(page, 'later');
    await waitFor(() => (gates.length === 2 ? true : null), 'the second held cloud search');
    gates[1].release(ok({ total: 0, rows: [] }));
    await page.getByRole('tab').nth(1).waitFor();
    await waitFor(async () => ((await page.getByRole('tab', { name: /Cloud/ }).textContent()) === 'Cloud' ? true : null), 'no badge for 0');
    assert.equal(await page.getByRole('tab', { name: /Cloud/ }).locator('[data-testid="tab-count"]').count(), 0);
    const lateReply = page.waitForResponse((response) => response.url().endsWith('/supersearch/searchByKeyword'));
    gates[0].release(ok({ total: 9, rows: cloudRows('stale', 9) }));
    await lateReply;
    // Two frames for anything the reply could have drawn.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.getByText('stale-0.pdf').count(), 0);
    assert.equal(await page.getByRole('tab', { name: /Cloud/ }).textContent(), 'Cloud');
    await page.close();
});

test('the box grows with a wide line after 100 ms and stops at 240 px', async () => {
    const { page } = await open();
    const height = () => box(page).evaluate((el) => el.style.height);
    // About 55 letters of the large box: wider than 470 px, narrower than the box.
    await box(page).fill('m'.repeat(40));
    await waitFor(async () => ((await height()) === '48px' ? true : null), 'two lines', 5_000);
    await box(page).fill(Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n'));
    await waitFor(async () => ((await height()) === '240px' ? true : null), 'the cap', 5_000);
    await page.close();
});

test('signed out: no icons and no source requests, searches still run', async () => {
    const { page, service } = await open();
    await submit(page, 'budget');
    await page.getByRole('tab').nth(1).waitFor();
    assert.equal(await page.locator('[data-testid="source-icons"]').count(), 0);
    // The cloud counter reads its plan whether or not anyone is signed in, once per mount; the
    // page itself reads nothing of the sources.
    await page.locator('[data-testid="cloud-index-status"]').waitFor();
    await waitFor(() => (service.to('/plan/getMyPlan').length >= 1 ? true : null), "the counter's read");
    assert.equal(service.to('/plan/getMyPlan').length, 1);
    const paths = service.requests.map((r) => r.path);
    for (const path of ['/user-data-source/types', '/user-data-source/bindList']) {
        assert.ok(!paths.includes(path), `${path} was requested`);
    }
    assert.ok(paths.includes('/supersearch/searchByKeyword'));
    await page.close();
});

test('signed in: a running source shows the spinner and is read again every 5 s until it stops', async () => {
    let status = 'running';
    const { page, service } = await open({
        signedIn: true,
        answers: {
            '/user-data-source/types': () => ok([{ type: 10, name: 'Google Drive' }, { type: 11, name: 'Dropbox' }]),
            '/user-data-source/bindList': () => ok({ records: [{ type: 10 }] }),
            '/plan/getMyPlan': () => ok({ allDatasourceStatus: status }),
        },
        clock: true,
    });
    const drive = page.locator('[data-source-type="10"]');
    await drive.waitFor();
    assert.equal(await drive.getAttribute('data-bound'), 'true');
    assert.equal(await page.locator('[data-source-type="11"]').getAttribute('data-bound'), 'false');
    await waitFor(async () => ((await drive.getAttribute('data-loading')) === 'true' ? true : null), 'the spinner');
    assert.equal(await drive.locator('.icon-loading').count(), 1);
    const plans = () => service.to('/plan/getMyPlan').length;
    const first = plans();
    status = 'done';
    await page.clock.fastForward(5000);
    await waitFor(() => (plans() === first + 1 ? true : null), 'the re-read');
    await waitFor(async () => ((await drive.getAttribute('data-loading')) === 'false' ? true : null), 'the spinner gone');
    await page.clock.fastForward(20_000);
    assert.equal(plans(), first + 1);
    assert.equal(service.to('/user-data-source/bindList').length, 1);
    // An unbound source leads to the bindings tab of the settings page.
    await page.locator('[data-source-type="11"]').click();
    await page.waitForURL('**/setting?tab=bindings');
    await page.close();
});

test('the page background drags the window and a double click maximizes; the search box does not', async () => {
    const { page } = await open();
    const drags = async () => (await pageCalls(page, 'plugin:window|start_dragging')).length;
    const maximizes = async () => (await pageCalls(page, 'plugin:window|internal_toggle_maximize')).length;
    await box(page).click();
    assert.equal(await drags(), 0);
    await page.mouse.click(600, 120);
    await waitFor(async () => ((await drags()) === 1 ? true : null), 'the drag');
    await page.mouse.dblclick(600, 120);
    await waitFor(async () => ((await maximizes()) === 1 ? true : null), 'the maximize');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('app-store')).state);
    assert.equal(stored.inShell, true);
    await page.close();
});

test('the update check runs once per UTC day, never with auto-update off; show_main_window once per mount', async () => {
    const off = await open({ autoUpdate: false });
    await waitFor(async () => ((await pageCalls(off.page, 'show_main_window')).length === 1 ? true : null), 'show_main_window');
    await waitFor(async () => ((await pageCalls(off.page, 'get_auto_update')).length === 1 ? true : null), 'get_auto_update');
    assert.equal((await pageCalls(off.page, 'plugin:updater|check')).length, 0);
    assert.equal(await off.page.evaluate(() => localStorage.getItem('vorlix-last-update-check')), null);
    await off.page.close();

    const { page } = await open({ autoUpdate: true });
    const today = new Date().toISOString().slice(0, 10);
    await waitFor(async () => ((await page.evaluate(() => localStorage.getItem('vorlix-last-update-check'))) === today ? true : null), 'the stored day');
    assert.equal((await pageCalls(page, 'plugin:updater|check')).length, 1);
    // Back from the settings page: the window is shown again, the day is already checked.
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.locator('[data-page="setting"]').waitFor();
    await page.getByRole('button', { name: 'Search' }).first().click();
    await page.locator('[data-page="search"][data-state="idle"]').waitFor();
    await waitFor(async () => ((await pageCalls(page, 'show_main_window')).length === 2 ? true : null), 'the second show');
    await waitFor(async () => ((await pageCalls(page, 'get_auto_update')).length === 2 ? true : null), 'the second check');
    assert.equal((await pageCalls(page, 'plugin:updater|check')).length, 1);

    // A stored earlier day checks again.
    const stale = await open({ autoUpdate: true, storage: { 'vorlix-last-update-check': '2000-01-01' } });
    await waitFor(async () => ((await pageCalls(stale.page, 'plugin:updater|check')).length === 1 ? true : null), 'the check');
    await stale.page.close();
    await page.close();
});
