// The settings page's general and about tabs in Debian's chromium against the test host: the
// real settings file, the real rebuild, the real updater against a loopback HTTPS release
// server signed with a key made here, and the real log upload to a loopback receiver.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, rmdir, stat, unlink, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { mockService, ok } from './accountService.mjs';
import { waitFor } from '../../tests/testhost/host.mjs';
import { listenOnLoopback, ReleaseServer, stopServer } from '../../tests/testhost/releases.mjs';
import { launchBrowser, pageCalls, screenshot, startHost, withBridge } from './harness.mjs';

const PREFERENCE = {
    theme: 0,
    lang: 'en',
    exclude_index_path: ['dup/', 'node_modules/', 'dup/'],
    ext: {},
    max_search_results: 100,
    max_read_content_file_size: 262144,
    index_file_content: true,
    server_url: 'https://api.vorlix.app',
};

// The log server: the form parts' names and texts of each upload.
class LogReceiver {
    constructor() {
        this.uploads = [];
        this.server = createServer((request, response) => {
            const chunks = [];
            request.on('data', (chunk) => chunks.push(chunk));
            request.on('end', () => {
                const boundary = /boundary=("?)([^";]+)\1/.exec(request.headers['content-type'])[2];
                const parts = Buffer.concat(chunks)
                    .toString('latin1')
                    .split(`--${boundary}`)
                    .slice(1, -1)
                    .map((raw) => {
                        const [head, ...rest] = raw.slice(2, -2).split('\r\n\r\n');
                        return { name: /name="([^"]*)"/.exec(head)[1], text: rest.join('\r\n\r\n') };
                    });
                this.uploads.push(parts);
                response.end('ok');
            });
        });
    }
    async start() {
        this.url = await listenOnLoopback(this.server, 'http');
    }
}

let work;
let releases;
let receiver;
let target;
let host;
let browser;

before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vorlix-settings-'));
    releases = new ReleaseServer(work);
    await releases.start();
    receiver = new LogReceiver();
    await receiver.start();
    // The test's own copy of a program, which an accepted update replaces.
    target = path.join(work, 'app', 'vorlix');
    await mkdir(path.dirname(target));
    await copyFile('/bin/true', target);
    await chmod(target, 0o755);
    const top = path.join(work, 'top');
    await mkdir(path.join(top, 'docs'), { recursive: true });
    for (const name of ['a.txt', 'b.txt', 'docs/c.md']) {
        await writeFile(path.join(top, name), name);
    }
    host = await startHost({
        files: { 'preference.json': JSON.stringify(PREFERENCE, null, 2) },
        args: ['--top', top, ...releases.hostArgs(target)],
    });
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await host?.close();
    releases?.stop();
    if (receiver?.server) stopServer(receiver.server);
    if (work) await rm(work, { recursive: true, force: true });
});

async function preference() {
    return JSON.parse(await host.readPreference());
}

// The settings page in the shell; `storage` seeds the page storage first.
async function openSettings(tab, { storage = {}, answers = {} } = {}) {
    const page = await browser.newPage();
    await withBridge(page, host);
    const service = await mockService(page, answers);
    await page.goto(`${host.base}/404`);
    await page.evaluate((entries) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    await page.goto(`${host.base}/setting${tab ? `?tab=${tab}` : ''}`);
    await page.waitForSelector('[data-page="setting"]');
    return { page, service };
}

const toast = (page) => page.getByRole('status');
const desktop = async () => (await host.get('/__test/state')).desktop;

// Waits for the toast, checks its kind and closes it, so that the next one is a new toast.
async function expectToast(page, text, kind) {
    const shown = toast(page).filter({ hasText: text });
    await shown.waitFor();
    assert.equal(await shown.getAttribute('data-toast-type'), kind);
    await shown.getByRole('button', { name: 'Close' }).click({ timeout: 1000 }).catch(() => {});
    await shown.waitFor({ state: 'detached' });
}

async function textBecomes(locator, text) {
    await waitFor(async () => ((await locator.textContent()) === text ? true : null), `the text ${text}`, 10_000);
}

test('one drag of the result slider saves its last value once, 800 ms after the movement', async () => {
    const { page } = await openSettings('general');
    const slider = page.getByTestId('max-results');
    await textBecomes(page.getByTestId('max-results-value'), '100');
    const thumb = await slider.getByRole('slider').boundingBox();
    const track = await slider.locator('[data-orientation="horizontal"]').first().boundingBox();
    const y = thumb.y + thumb.height / 2;
    // The moments of the movements, as the page received them.
    await page.evaluate(() => {
        window.__moves = [];
        document.addEventListener('pointermove', () => window.__moves.push(performance.now()), true);
    });
    await page.mouse.move(thumb.x + thumb.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(track.x + (track.width * 300) / 900, y, { steps: 12 });
    await page.mouse.up();
    const lastMove = await page.evaluate(() => window.__moves.at(-1));
    assert.equal(await page.getByTestId('max-results-value').textContent(), '400');
    await expectToast(page, 'Maximum search results saved', 'success');
    const calls = await pageCalls(page, 'change_max_search_results');
    assert.equal(calls.length, 1);
    assert.deepEqual(calls[0].args, { maxSearchResults: 400 });
    assert.ok(calls[0].at - lastMove >= 795, `saved ${calls[0].at - lastMove} ms after the last move`);
    assert.equal((await preference()).max_search_results, 400);
    await page.waitForTimeout(900);
    assert.equal((await pageCalls(page, 'change_max_search_results')).length, 1);
    await page.close();
});

test('the size slider reads KB and MB, and hides and comes back with the content switch', async () => {
    const { page } = await openSettings('general');
    const value = page.getByTestId('max-read-size-value');
    assert.equal(await value.textContent(), '256.0 KB');
    await page.getByTestId('max-read-size').getByRole('slider').press('End');
    assert.equal(await value.textContent(), '512.0 MB');
    await expectToast(page, 'File size limit saved', 'success');
    assert.equal((await preference()).max_read_content_file_size, 536870912);
    await screenshot(page, 'setting-general');

    const contentSwitch = page.getByRole('switch', { name: 'Index file content' });
    await contentSwitch.click();
    await expectToast(page, 'File content index settings saved', 'success');
    await page.getByTestId('max-read-size').waitFor({ state: 'detached' });
    assert.equal((await preference()).index_file_content, false);
    await contentSwitch.click();
    await page.getByTestId('max-read-size').waitFor();
    assert.equal(await value.textContent(), '512.0 MB');
    assert.equal((await preference()).index_file_content, true);
    await page.close();
});

test('a pattern is sent trimmed and listed in the native order; refused ones keep the text', async () => {
    const { page } = await openSettings('general');
    const field = page.getByRole('textbox', { name: 'Excluded paths' });
    const rows = page.getByTestId('exclude-path-row');
    await field.fill(' *.log ');
    await field.press('Enter');
    await expectToast(page, 'Exclude path added', 'success');
    assert.deepEqual((await pageCalls(page, 'add_exclude_path')).map((c) => c.args), [{ path: '*.log' }]);
    assert.equal(await field.inputValue(), '');
    const listed = (await preference()).exclude_index_path;
    assert.deepEqual(await rows.allTextContents(), listed);
    assert.ok(listed.includes('*.log'));

    for (const refused of ['/', '*.log']) {
        await field.fill(refused);
        await page.getByTestId('exclude-path-add').click();
        await expectToast(page, 'Failed to add path: path is invalid or already exists', 'error');
        assert.equal(await field.inputValue(), refused);
    }
    assert.deepEqual((await preference()).exclude_index_path, listed);
    await page.close();
});

test('a pattern listed twice loses both rows on one delete', async () => {
    const { page } = await openSettings('general');
    const rows = page.getByTestId('exclude-path-row');
    assert.deepEqual((await rows.allTextContents()).filter((p) => p === 'dup/').length, 2);
    await rows.filter({ hasText: 'dup/' }).first().getByRole('button', { name: 'Remove this path' }).click();
    await expectToast(page, 'Exclude path removed', 'success');
    assert.ok(!(await rows.allTextContents()).includes('dup/'));
    assert.ok(!(await preference()).exclude_index_path.includes('dup/'));
    assert.equal((await pageCalls(page, 'remove_exclude_path')).length, 1);
    await page.close();
});

test('a folder picked in the dialog fills the field without adding it', async () => {
    const { page } = await openSettings('general');
    await host.post('/__test/dialog', { confirm: false, open: ['/home/ann/Projects'] });
    const asked = (await desktop()).length;
    await page.getByRole('button', { name: 'Select a folder to exclude' }).click();
    const field = page.getByRole('textbox', { name: 'Excluded paths' });
    await waitFor(async () => ((await field.inputValue()) === '/home/ann/Projects' ? true : null), 'the picked folder');
    const request = (await desktop())[asked];
    assert.deepEqual([request.op, request.directory, request.multiple], ['open', true, false]);
    await page.waitForTimeout(300);
    assert.equal((await pageCalls(page, 'add_exclude_path')).length, 0);
    await page.close();
});

test('the glob help opens over the page and closes with its button', async () => {
    const { page } = await openSettings('general');
    await page.getByRole('button', { name: 'Pattern syntax help' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Glob Pattern Matching Syntax').waitFor();
    assert.ok((await dialog.textContent()).includes('**/__pycache__/**'));
    await screenshot(page, 'setting-glob-help');
    await dialog.getByRole('button', { name: 'Got it' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.close();
});

test('a save that fails shows the error toast, not the saved one', async () => {
    const { page } = await openSettings('general');
    await unlink(host.preferencePath);
    await mkdir(host.preferencePath);
    try {
        await page.getByTestId('max-results').getByRole('slider').press('ArrowRight');
        await expectToast(page, 'Failed to save settings', 'error');
        await page.getByRole('switch', { name: 'Index file content' }).click();
        await expectToast(page, 'Failed to set file content indexing', 'error');
        assert.equal(await page.getByRole('switch', { name: 'Index file content' }).getAttribute('aria-checked'), 'true');
    } finally {
        await rmdir(host.preferencePath);
    }
    await page.close();
});

test('two quick presses rebuild once; the button waits for the reply and the counter follows the rebuild', async () => {
    const { page } = await openSettings('general');
    const reindexCalls = async () => (await host.calls()).filter((c) => c.cmd === 'reindex').length;
    const before = await reindexCalls();
    // The reply is held here until the button has been seen disabled with the rebuild started.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(`${host.base}/__ipc`, async (route) => {
        if (JSON.parse(route.request().postData()).cmd !== 'reindex') return route.continue();
        const response = await route.fetch();
        await held;
        return route.fulfill({ response });
    });
    const button = page.getByTestId('reindex');
    await button.evaluate((b) => {
        b.click();
        b.click();
    });
    await page.getByText('Scanning and indexing files, please wait...').waitFor();
    await waitFor(async () => ((await reindexCalls()) > before ? true : null), 'the rebuild call');
    await page.waitForTimeout(300);
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.textContent(), 'Rebuilding...');
    release();
    await expectToast(page, 'Reindexing started', 'success');
    await waitFor(async () => ((await button.isDisabled()) ? null : true), 'the button enabled again');
    assert.equal((await reindexCalls()) - before, 1);
    assert.equal((await pageCalls(page, 'reindex')).length, 1);
    await page.unroute(`${host.base}/__ipc`);

    // Each rebuild event brings a poll at once, and the counter ends at the rebuilt index.
    await page.waitForFunction(
        () => ['reindex_started', 'index_cleared', 'reindex_completed'].every((e) => window.__bridgeRecord.events.some((r) => r.event === e)),
        null,
        { timeout: 30_000 },
    );
    const record = await page.evaluate(() => window.__bridgeRecord);
    for (const name of ['reindex_started', 'index_cleared', 'reindex_completed']) {
        const event = record.events.find((e) => e.event === name);
        await page.waitForFunction(
            (at) => window.__bridgeRecord.calls.some((c) => c.cmd === 'walk_metrics' && c.at >= at && c.at - at < 500),
            event.at,
        );
    }
    const metrics = await host.invoke('walk_metrics', {});
    const count = metrics.percent >= 100 ? metrics.total_files : metrics.indexed_files;
    await page.getByText(`Indexed: ${count.toLocaleString('en-US')} local files`).waitFor({ timeout: 20_000 });
    await page.close();
});

test('the about tab reads 0.2.8 and forgets a stored version that is already running', async () => {
    const { page } = await openSettings('about', { storage: { 'vorlix.availableUpdateVersion': '0.2.8' } });
    await textBecomes(page.getByTestId('app-version'), '0.2.8');
    await waitFor(async () => ((await page.evaluate(() => localStorage.getItem('vorlix.availableUpdateVersion'))) === null ? true : null), 'the key removed');
    assert.equal(await page.getByTestId('found-version').count(), 0);
    await screenshot(page, 'setting-about');
    await page.close();
});

test('a declined update is remembered until a check finds none', async () => {
    releases.offer = '0.2.9';
    await host.post('/__test/dialog', { confirm: false, open: [] });
    const { page } = await openSettings('about');
    const asked = (await desktop()).length;
    await page.getByTestId('check-update').click();
    await expectToast(page, 'Update cancelled', 'success');
    const confirm = (await desktop())[asked];
    assert.deepEqual([confirm.op, confirm.message, confirm.title], ['confirm', '发现新版本 0.2.9，是否立即更新？', '更新可用']);
    assert.equal(await page.evaluate(() => localStorage.getItem('vorlix.availableUpdateVersion')), '0.2.9');
    await page.getByText('New version 0.2.9 available').waitFor();
    assert.equal(releases.downloads, 0);

    // A later visit still shows it.
    await page.goto(`${host.base}/setting?tab=general`);
    await page.getByRole('tab', { name: 'About' }).click();
    await page.getByText('New version 0.2.9 available').waitFor();

    releases.offer = null;
    await page.getByTestId('check-update').click();
    await expectToast(page, "You're up to date", 'success');
    assert.equal(await page.getByTestId('found-version').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('vorlix.availableUpdateVersion')), null);
    await page.close();
});

test('an update whose signature does not match is not installed', async () => {
    releases.offer = '0.2.9';
    releases.signed = Buffer.from('another archive');
    await host.post('/__test/dialog', { confirm: true, open: [] });
    const { page } = await openSettings('about');
    const before = await readFile(target);
    await page.getByTestId('check-update').click();
    await expectToast(page, 'Failed to check for updates', 'error');
    assert.deepEqual(await readFile(target), before);
    assert.ok(!(await desktop()).some((r) => r.op === 'restart'));
    releases.signed = releases.package;
    await page.close();
});

test('an accepted update is downloaded, verified, installed into the program and restarts it', async () => {
    releases.offer = '0.2.9';
    await host.post('/__test/dialog', { confirm: true, open: [] });
    const { page } = await openSettings('about');
    const mode = (await stat(target)).mode & 0o777;
    await page.getByTestId('check-update').click();
    await expectToast(page, 'Downloading and installing update, the app will relaunch', 'success');
    assert.deepEqual(await readFile(target), releases.package);
    assert.equal((await stat(target)).mode & 0o777, mode);
    assert.equal((await desktop()).filter((r) => r.op === 'restart').length, 1);
    const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
    assert.equal(digest(await readFile(target)), digest(releases.package));
    releases.offer = null;
    await page.close();
});

test('the automatic-update switch is kept natively', async () => {
    const { page } = await openSettings('about');
    const autoSwitch = page.getByRole('switch', { name: 'Automatic updates' });
    assert.equal(await autoSwitch.getAttribute('aria-checked'), 'false');
    await autoSwitch.click();
    assert.equal(await autoSwitch.getAttribute('aria-checked'), 'true');
    await waitFor(async () => ((await host.invoke('get_auto_update', {})) === true ? true : null), 'auto update stored');
    assert.deepEqual((await pageCalls(page, 'set_auto_update')).map((c) => c.args), [{ enabled: true }]);
    await page.reload();
    await page.waitForSelector('[data-page="setting"]');
    await waitFor(async () => ((await autoSwitch.getAttribute('aria-checked')) === 'true' ? true : null), 'the switch read back');
    await page.close();
});

const SIGNED_IN = { 'auth-storage': JSON.stringify({ state: { user: { name: '', email: 'ann@example.com' }, isAuthenticated: true }, version: 0 }) };
const ME = { '/user/me': ok({ name: '', email: 'ann@example.com' }) };

test('Upload Log sends the e-mail as the name to the server the account service names', async () => {
    const { page, service } = await openSettings('about', {
        storage: SIGNED_IN,
        answers: { ...ME, '/system/globalConfig': ok({ logServerUrl: receiver.url }) },
    });
    await page.getByTestId('upload-log').click();
    await expectToast(page, 'Logs uploaded successfully', 'success');
    assert.equal(service.to('/system/globalConfig')[0].method, 'GET');
    const parts = receiver.uploads.at(-1);
    assert.deepEqual(parts.map((p) => p.name), ['username', 'appVersion', 'platform', 'email', 'logFile']);
    assert.equal(parts[0].text, 'ann@example.com');
    assert.equal(parts[3].text, 'ann@example.com');
    assert.deepEqual((await pageCalls(page, 'upload_logs'))[0].args, {
        username: 'ann@example.com',
        email: 'ann@example.com',
        serverUrl: receiver.url,
    });
    await page.close();
});

test('Upload Log sends no server without one in the global configuration, and shows a refused one', async () => {
    const { page, service } = await openSettings('about', {
        storage: SIGNED_IN,
        answers: { ...ME, '/system/globalConfig': ok({}) },
    });
    // The command's own default server is outside this test: its answer is given here.
    await page.route(`${host.base}/__ipc`, (route) => {
        const body = JSON.parse(route.request().postData());
        if (body.cmd !== 'upload_logs') return route.continue();
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'offline' }) });
    });
    await page.getByTestId('upload-log').click();
    await expectToast(page, 'Failed to upload logs: offline', 'error');
    assert.equal((await pageCalls(page, 'upload_logs'))[0].args.serverUrl, null);
    await page.unroute(`${host.base}/__ipc`);

    service.set('/system/globalConfig', ok({ logServerUrl: 'http://example.com' }));
    await waitFor(async () => ((await page.getByTestId('upload-log').isDisabled()) ? null : true), 'the button enabled again');
    await page.getByTestId('upload-log').click();
    await expectToast(page, 'Failed to upload logs: 上传请求失败: only https addresses are accepted', 'error');
    await page.close();
});

test('a tab value naming no tab shows the tab bar beside an empty content area', async () => {
    const { page } = await openSettings('nonsense');
    assert.equal(await page.getByRole('tab').count(), 4);
    assert.equal(await page.locator('[role="tab"][aria-selected="true"]').count(), 0);
    assert.equal(await page.getByTestId('settings-content').innerHTML(), '');
    await page.close();
});
