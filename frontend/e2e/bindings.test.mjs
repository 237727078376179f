// The profile and cloud-source tabs of the settings page in Debian's chromium against the test
// host: the real loopback listener on 127.0.0.1:14201, the opener fake for the browser (the
// test sends the browser's redirect itself), the host's picker fake for the Drive picker, and
// the account service answered inside the browser. Takes port 14201, so it runs alone.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { mockService, ok } from './accountService.mjs';
import { holdPort } from '../../tests/testhost/host.mjs';
import { launchBrowser, pageCalls, screenshot, startHost, withBridge } from './harness.mjs';

const PORT = 14201;
const USER = { name: 'Ada Lovelace', email: 'ada@example.com' };
const AUTHORIZE = 'https://accounts.example/authorize?client=vorlix';
const DRIVE = { type: 10, name: 'Google Drive', authorizeUrl: AUTHORIZE, state: 'st-record' };
const DROPBOX = { type: 11, name: 'Dropbox', authorizeUrl: '', state: 'st-dropbox' };
const PICKER_CONFIG = { appId: '1234', appPickerKey: 'picker-key', accessToken: 'drive-token' };
let host;
let browser;

before(async () => {
    host = await startHost();
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await host?.close();
});

// Polls `check` every 50 ms until it answers true, for at most ten seconds.
async function eventually(check, what) {
    const deadline = Date.now() + 10_000;
    while (!(await check())) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Whether something accepts connections on 127.0.0.1:`port`.
function listening(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        socket.once('connect', () => {
            socket.destroy();
            resolve(true);
        });
        socket.once('error', () => resolve(false));
    });
}


const openedUrls = async () =>
    (await host.get('/__test/state')).desktop.filter((r) => r.op === 'open_url').map((r) => r.url);

// The settings page on `tab`, signed in unless told otherwise, with the service's answers.
async function openSettings(tab, answers = {}, { signedIn = true, clock = false } = {}) {
    const page = await browser.newPage();
    await withBridge(page, host);
    if (clock) await page.clock.install();
    const service = await mockService(page, { '/user/me': ok(USER), ...answers });
    await page.goto(`${host.base}/404`);
    await page.evaluate((state) => {
        localStorage.clear();
        if (state) localStorage.setItem('auth-storage', JSON.stringify({ state, version: 0 }));
    }, signedIn ? { user: USER, isAuthenticated: true } : null);
    await page.goto(`${host.base}/setting${tab ? `?tab=${tab}` : ''}`);
    await page.locator(`[data-tab="${tab || 'profile'}"]`).waitFor();
    return { page, service };
}

const card = (page, type) => page.locator(`[data-source-type="${type}"]`);

async function openBindings(records, extra = {}, options) {
    let list = records;
    const opened = await openSettings(
        'bindings',
        {
            '/user-data-source/types': ok([DRIVE, DROPBOX]),
            '/user-data-source/bindList': () => ok({ records: list }),
            ...extra,
        },
        options,
    );
    await card(opened.page, 10).waitFor();
    return { ...opened, setRecords: (next) => (list = next) };
}

async function redirect(query) {
    const reply = await fetch(`http://127.0.0.1:${PORT}/${query}`);
    return { status: reply.status, body: await reply.text() };
}

test('the profile shows the account and the local count', async () => {
    const { page } = await openSettings('');
    await page.getByText('Account：ada@example.com').waitFor();
    await page.getByText(/^Local Files Indexed：\d/).waitFor();
    await screenshot(page, 'settings-profile');
    await page.close();
});

test('Link listens on 14201, opens the authorisation page and binds the redirect of its state', async () => {
    const { page, service, setRecords } = await openBindings([]);
    await screenshot(page, 'settings-bindings');
    await card(page, 10).getByRole('button', { name: 'Bind', exact: true }).click();
    await eventually(async () => (await openedUrls()).includes(AUTHORIZE), 'the browser to open');
    assert.equal(await listening(PORT), true);
    await card(page, 10).getByText('Binding...').waitFor();
    await screenshot(page, 'settings-bindings-waiting');

    // Another page or process that reaches the port first gets the page but binds nothing.
    const english = await (await fetch(`${host.base}/templates/auth_page_en.html`)).text();
    const forged = await redirect('?code=evil&state=forged');
    assert.deepEqual(forged, { status: 200, body: english });
    assert.equal(await listening(PORT), true);

    setRecords([{ id: 'b-1', type: 10, userEmail: 'ada@drive.example', lastSyncTime: '' }]);
    const answered = await redirect(`?code=c&state=${DRIVE.state}`);
    assert.deepEqual(answered, { status: 200, body: english });
    await page.getByText('Data source bound successfully').waitFor();
    assert.deepEqual(
        service.to('/oauth2/callback').map((r) => r.body),
        [{ code: 'c', state: DRIVE.state }],
    );
    await card(page, 10).getByText('ada@drive.example').waitFor();
    await card(page, 10).getByRole('button', { name: 'Unlink' }).waitFor();
    await eventually(async () => !(await listening(PORT)), 'port 14201 to be free');
    const listened = await pageCalls(page, 'plugin:oauth|start');
    assert.deepEqual(listened[0].args.config.ports, [PORT]);
    await page.close();
});

test('after two minutes the listener is given back and a late redirect binds nothing', async () => {
    const { page, service } = await openBindings([], {}, { clock: true });
    const opened = (await openedUrls()).length;
    await card(page, 10).getByRole('button', { name: 'Bind', exact: true }).click();
    // The timer runs from before the browser opens.
    await eventually(async () => (await openedUrls()).length > opened, 'the browser to open');
    assert.equal(await listening(PORT), true);
    await page.clock.fastForward(130_000);
    await card(page, 10).getByRole('button', { name: 'Bind', exact: true }).waitFor();
    await eventually(async () => !(await listening(PORT)), 'port 14201 to be free');
    await assert.rejects(redirect(`?code=c&state=${DRIVE.state}`));
    assert.equal(service.to('/oauth2/callback').length, 0);
    await page.close();
});

test('a listener that cannot start shows the failure and the card is free again', async () => {
    const blocker = await holdPort(PORT);
    try {
        const { page } = await openBindings([]);
        const opened = (await openedUrls()).length;
        await card(page, 10).getByRole('button', { name: 'Bind', exact: true }).click();
        await page.getByText('Failed to open authorization page').waitFor();
        await card(page, 10).getByRole('button', { name: 'Bind', exact: true }).waitFor();
        assert.equal((await openedUrls()).length, opened);
        await page.close();
    } finally {
        await blocker.close();
    }
});

test('a source without an authorisation address does nothing when Link is pressed', async () => {
    const { page } = await openBindings([]);
    const before = (await openedUrls()).length;
    await card(page, 11).getByRole('button', { name: 'Bind', exact: true }).click();
    await card(page, 11).getByRole('button', { name: 'Bind', exact: true }).waitFor();
    assert.equal((await pageCalls(page, 'plugin:oauth|start')).length, 0);
    assert.equal((await openedUrls()).length, before);
    await page.close();
});

test('without a signed-in user the tab has nothing to bind and asks the service nothing', async () => {
    const { page, service } = await openSettings('bindings', {}, { signedIn: false });
    await page.getByText('No bindable data sources available').waitFor();
    assert.equal(service.requests.filter((r) => r.path.startsWith('/user-data-source')).length, 0);
    await page.close();
});

test('Unlink removes the binding the card shows', async () => {
    const { page, service } = await openBindings(
        [
            { id: 'first', type: 10, userEmail: 'one@drive.example' },
            { id: 'last', type: 10, userEmail: 'two@drive.example' },
        ],
        { '/user-data-source/unbind': ok() },
    );
    await card(page, 10).getByText('two@drive.example').waitFor();
    await card(page, 10).getByRole('button', { name: 'Unlink' }).click();
    await page.getByText('Unlink successfully').waitFor();
    assert.deepEqual(
        service.to('/user-data-source/unbind').map((r) => r.body),
        [{ id: 'last' }],
    );
    assert.equal(await card(page, 11).getByText('Select files').count(), 0);
    await page.close();
});

// Plays the picker window: its document from the host's own origin for it (localhost, not
// the page's 127.0.0.1), over the stub loader, without the bridge; its one message goes to
// the host's picker fake as the window's handler would take it.
async function playPicker(answer) {
    const picker = await browser.newPage();
    await picker.addInitScript((token) => {
        window.webkit = {
            messageHandlers: {
                picker: {
                    postMessage: (text) => fetch(`/__test/picker?token=${token}`, { method: 'POST', body: text }),
                },
            },
        };
    }, host.token);
    const query = new URLSearchParams({ token: host.token, pick: JSON.stringify(answer) });
    await picker.goto(`http://localhost:${host.port}/__test/picker/document?${query}`);
    await eventually(async () => !(await host.get('/__test/picker')).waiting, 'the pick to be taken');
    const built = await picker.evaluate(() => window.__stubBuilt);
    const bridge = await picker.evaluate(() => typeof window.__VORLIX_INTERNALS__);
    await picker.close();
    return { built, bridge };
}

test('a Drive pick of two files and a folder sends them apart and reports three', async () => {
    const { page, service } = await openBindings([{ id: 'ds-7', type: 10, userEmail: 'ada@drive.example' }], {
        '/oauth2/getGooglePickerConfig': ok(PICKER_CONFIG),
        '/user-data-source/addGoogleAuthFiles': ok(),
    });
    const shownBefore = (await host.get('/__test/picker')).shown.length;
    await card(page, 10).getByRole('button', { name: 'Select files' }).click();
    await eventually(async () => (await host.get('/__test/picker')).waiting, 'the picker to open');
    await card(page, 10).getByText('Selecting files...').waitFor();
    const { built, bridge } = await playPicker({
        action: 'picked',
        docs: [
            { id: 'f1', name: 'a.txt', type: 'file', mimeType: 'text/plain', url: 'https://x' },
            { id: 'd1', name: 'Docs', type: 'folder', mimeType: 'application/vnd.google-apps.folder' },
            { id: 'f2', name: 'b.pdf', type: 'file', mimeType: 'application/pdf' },
        ],
    });
    await page.getByText('3 files selected').waitFor();
    assert.deepEqual(service.to('/oauth2/getGooglePickerConfig')[0].body, { userDataSourceId: 'ds-7' });
    assert.deepEqual(service.to('/user-data-source/addGoogleAuthFiles').map((r) => r.body), [
        {
            userDataSourceId: 'ds-7',
            folders: [{ id: 'd1', name: 'Docs' }],
            files: [
                { id: 'f1', name: 'a.txt' },
                { id: 'f2', name: 'b.pdf' },
            ],
        },
    ]);
    const shown = (await host.get('/__test/picker')).shown;
    assert.equal(shown.length, shownBefore + 1);
    assert.deepEqual(shown.at(-1), PICKER_CONFIG);
    assert.equal(bridge, 'undefined');
    assert.deepEqual(built.features, ['nav_hidden', 'multiselect']);
    assert.equal(built.token, 'drive-token');
    assert.equal(built.developerKey, 'picker-key');
    assert.equal(built.appId, '1234');
    assert.equal(built.views.length, 1);
    assert.equal(built.origin, `http://localhost:${host.port}`);

    // A cancelled picker sends nothing.
    await card(page, 10).getByRole('button', { name: 'Select files' }).click();
    await eventually(async () => (await host.get('/__test/picker')).waiting, 'the picker to open again');
    await playPicker({ action: 'cancel' });
    await card(page, 10).getByRole('button', { name: 'Select files' }).waitFor();
    assert.equal(service.to('/user-data-source/addGoogleAuthFiles').length, 1);
    await page.close();
});

// The listener serving the return page as the page would start it; the browser opens the
// redirect. Answers the navigations the page asked for.
async function openReturnPage(query, file = 'auth_page_en.html') {
    const template = await (await fetch(`${host.base}/templates/${file}`)).text();
    await host.invoke('plugin:oauth|start', { config: { ports: [PORT], response: template } });
    const page = await browser.newPage();
    const navigations = [];
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Page.enable');
    cdp.on('Page.frameRequestedNavigation', (event) => navigations.push(event.url));
    try {
        await page.goto(`http://127.0.0.1:${PORT}/${query}`, { waitUntil: 'commit' });
        await page.locator('#heading').waitFor();
    } finally {
        await host.invoke('plugin:oauth|cancel', { port: PORT });
    }
    return { page, navigations };
}

test('the return page hands a code and state to the application with the query unchanged', async () => {
    const { page, navigations } = await openReturnPage('?code=c&state=s');
    await page.getByText('Authentication Successful!').waitFor();
    const link = await page.getByRole('link', { name: 'Return to App' }).getAttribute('href');
    assert.equal(link, 'vorlix://oauth/callback?code=c&state=s');
    await eventually(() => navigations.includes(link), 'the deep link');
    await screenshot(page, 'oauth-return-success');
    await page.close();
});

test('the return page of a refused or codeless redirect shows the failure and stays', async () => {
    for (const query of ['?error=access_denied&state=s', '?state=s']) {
        const { page, navigations } = await openReturnPage(query);
        await page.getByText('Authentication failed', { exact: true }).waitFor();
        await page.getByText('Please return to the application and try again.').waitFor();
        assert.equal(await page.getByRole('link', { name: 'Return to App' }).isVisible(), false);
        assert.deepEqual(navigations.filter((url) => url.startsWith('vorlix:')), []);
        if (query.startsWith('?error')) await screenshot(page, 'oauth-return-failed');
        await page.close();
    }
});
