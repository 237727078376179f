// The page shell in Debian's chromium against the test host: indexing start, key and
// context-menu filters, the services' native and browser answers, the index counter and the
// not-found page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { importServices, launchBrowser, pageCalls, screenshot, startHost, withBridge } from './harness.mjs';

const FILES = 5000;
let host;
let browser;

before(async () => {
    host = await startHost({ args: ['--fake-walk', `${FILES}:1500`] });
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await host?.close();
});

async function openSearch({ bridge = true } = {}) {
    const page = await browser.newPage();
    if (bridge) {
        await withBridge(page, host);
    }
    await page.goto(`${host.base}/search`);
    await page.waitForSelector('[data-page="search"]');
    return page;
}

const counter = (page) => page.getByTestId('local-index-status');

// The local counter stands in the footer of the results, on the Local Files tab; the cloud
// half of the search fails at once here.
async function showLocalCounter(page) {
    await page.route('https://api.vorlix.app/**', (route) => route.abort());
    const box = page.getByLabel('Search input box');
    await box.fill('x');
    await box.press('Enter');
    await page.getByRole('tab', { name: /Local Files/ }).click();
    await counter(page).waitFor();
}

test('indexing starts once, at least 450 ms after the first frame', async () => {
    const page = await openSearch();
    await page.waitForFunction(() => window.__bridgeRecord.calls.some((c) => c.cmd === 'start_indexing'));
    const [start] = await pageCalls(page, 'start_indexing');
    const shownAt = await page.evaluate(() => window.__bridgeRecord.pageShownAt);
    assert.ok(start.at - shownAt >= 450, `start_indexing ${start.at - shownAt} ms after the first frame`);
    assert.deepEqual(start.args, {});
    // Moving to another page of the same document does not start it again.
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.waitForSelector('[data-page="setting"]');
    await page.waitForTimeout(700);
    assert.equal((await pageCalls(page, 'start_indexing')).length, 1);
    const received = (await host.calls()).filter((c) => c.cmd === 'start_indexing');
    assert.equal(received.length, 1);
    await screenshot(page, 'setting-frame');
    await page.close();
});

test('the counter reads the walk\'s files once it is done', async () => {
    const page = await openSearch();
    await showLocalCounter(page);
    await page.getByText(`Indexed: ${FILES.toLocaleString('en-US')} local files`).waitFor();
    await screenshot(page, 'search-indexed');
    await page.close();
});

test('a rebuild event makes a poll at once', async () => {
    const page = await openSearch();
    // Wait for the back-off to grow: after four unchanged answers the next poll is more than
    // 1.7 s away, so a poll within 500 ms of the event can only be the event's.
    await page.waitForFunction(
        () => {
            const polls = window.__bridgeRecord.calls.filter((c) => c.cmd === 'walk_metrics');
            const n = polls.length;
            return window.__bridgeRecord.eventsOpen && n >= 3 && polls[n - 1].at - polls[n - 2].at >= 1400;
        },
        null,
        { timeout: 20_000 },
    );
    const before = await pageCalls(page, 'walk_metrics');
    await host.emit('reindex_started', { message: '重新索引已开始' });
    await page.waitForFunction(
        (count) => window.__bridgeRecord.calls.filter((c) => c.cmd === 'walk_metrics').length > count,
        before.length,
    );
    const [arrived] = await page.evaluate(() => window.__bridgeRecord.events);
    const poll = (await pageCalls(page, 'walk_metrics'))[before.length];
    assert.equal(arrived.event, 'reindex_started');
    assert.ok(poll.at - arrived.at < 500, `polled ${poll.at - arrived.at} ms after the event`);
    assert.ok(poll.at - before.at(-1).at < 1700, 'the poll is not the scheduled one');
    await page.close();
});

test('reload and developer keys are swallowed; Meta+R is left to the page', async () => {
    const page = await openSearch();
    await page.evaluate(() => {
        window.__marker = 'kept';
        window.__seen = [];
        window.addEventListener('keydown', (e) => {
            if (!['Control', 'Shift', 'Meta'].includes(e.key)) window.__seen.push(`${e.metaKey ? 'Meta+' : ''}${e.key}`);
        });
    });
    for (const key of ['F5', 'Control+r', 'Control+Shift+R', 'F12', 'Control+Shift+I']) {
        await page.keyboard.press(key);
    }
    await page.keyboard.press('Meta+r');
    // A reload would have started by now and replaced the marker's document.
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.__marker), 'kept');
    assert.deepEqual(await page.evaluate(() => window.__seen), ['Meta+r']);
    await page.close();
});

test('a right-click opens no menu on empty space and reaches an allowed element', async () => {
    const page = await openSearch();
    await page.evaluate(() => {
        window.__menus = [];
        window.__reached = [];
        window.addEventListener('contextmenu', (e) => window.__menus.push(e), true);
        document.addEventListener('contextmenu', () => window.__reached.push('document'));
        const allowed = document.createElement('div');
        allowed.dataset.allowContextMenu = '';
        allowed.id = 'allowed';
        allowed.textContent = 'allowed';
        allowed.className = 'fixed top-40 left-40 p-4';
        allowed.addEventListener('contextmenu', () => window.__reached.push('allowed'));
        document.body.appendChild(allowed);
    });
    await page.mouse.click(600, 300, { button: 'right' });
    await page.click('#allowed', { button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__menus.map((e) => e.defaultPrevented)), [true, false]);
    assert.deepEqual(await page.evaluate(() => window.__reached), ['allowed', 'document']);
    await page.close();
});

test('dragging across page text selects nothing', async () => {
    const page = await openSearch();
    const box = await page.getByText('Intelligent file search, quickly locate the content you need').boundingBox();
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 10 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');
    await page.close();
});

test('the settings service answers the native value, and its own in browser mode', async () => {
    const cases = [
        [true, 262144],
        [false, 524288],
    ];
    for (const [bridge, expected] of cases) {
        const page = await openSearch({ bridge });
        await importServices(page);
        assert.equal(await page.evaluate(() => window.__services.getMaxReadContentFileSize()), expected, `bridge ${bridge}`);
        await page.close();
    }
});

test('in browser mode the counter reads 0 and nothing reaches the native side', async () => {
    const page = await browser.newPage();
    const ipc = [];
    page.on('request', (request) => {
        if (new URL(request.url()).pathname.startsWith('/__')) ipc.push(request.url());
    });
    const failures = [];
    page.on('console', (message) => {
        if (message.text().startsWith('Failed to start indexing:')) failures.push(message.text());
    });
    await page.goto(`${host.base}/search`);
    // The failed start comes 500 ms after the first frame; the poller would have polled by then.
    await page.waitForFunction(() => document.querySelector('[data-page="search"]'));
    await page.waitForEvent('console', { predicate: (m) => m.text().startsWith('Failed to start indexing:') });
    await showLocalCounter(page);
    assert.equal(await counter(page).textContent(), 'Indexed: 0 local files');
    assert.deepEqual(ipc, []);
    assert.equal(failures.length, 1);
    await screenshot(page, 'search-browser-mode');
    await page.close();
});

test('/404 shows the not-found page; an unknown path the placeholder page', async () => {
    const page = await browser.newPage();
    await page.goto(`${host.base}/404`);
    await page.getByText('This page could not be found.').waitFor();
    assert.equal(await page.locator('h1').textContent(), '404');
    assert.equal(await page.title(), '404: This page could not be found.');
    await screenshot(page, 'not-found');
    await page.goto(`${host.base}/nothing`);
    await page.waitForSelector('[data-page="home"]', { state: 'attached' });
    await page.close();
});
