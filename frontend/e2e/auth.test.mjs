// The sign-in pages and the placeholder page in Debian's chromium against the test host, with
// the account service answered inside the browser.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { NEVER, mockService, ok, refused, status } from './accountService.mjs';
import { importServices, launchBrowser, screenshot, startHost, withBridge } from './harness.mjs';

const TOKEN = 'tok-3f9a1c77e2';
const USER = { name: 'Ada Lovelace', email: 'ada@example.com' };
let host;
let browser;
const consoleLines = [];

before(async () => {
    host = await startHost();
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await host?.close();
});
beforeEach(async () => {
    await host.call('clear_stored_tokens', {});
});

// A page in the shell with a clean page storage (`persisted` seeds `auth-storage`).
async function open(route, answers = {}, { persisted } = {}) {
    const page = await browser.newPage();
    await withBridge(page, host);
    page.on('console', (message) => consoleLines.push(message.text()));
    const service = await mockService(page, answers);
    await page.goto(`${host.base}/404`);
    await page.evaluate((state) => {
        localStorage.clear();
        sessionStorage.clear();
        if (state) localStorage.setItem('auth-storage', JSON.stringify({ state, version: 0 }));
    }, persisted ?? null);
    await page.goto(`${host.base}${route}`);
    return { page, service };
}

async function openLogin(answers) {
    const opened = await open('/auth', answers);
    await opened.page.locator('form[data-form="login"]').waitFor();
    return opened;
}

async function signIn(page, email = USER.email, password = 'secret1') {
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(password);
    await page.getByRole('button', { name: 'Sign In' }).click();
}

const errorBox = (page) => page.getByRole('alert');
const storedToken = async () => (await host.call('get_stored_token', {})).value ?? null;

test('a login keeps the token natively, persists the user without it and opens the search page', async () => {
    const { page, service } = await openLogin({ '/user/login': ok({ token: TOKEN, user: USER }) });
    await screenshot(page, 'sign-in');
    await signIn(page);
    await page.waitForURL('**/search');
    assert.deepEqual(service.to('/user/login')[0].body, { email: USER.email, password: 'secret1' });
    assert.equal(service.to('/user/login')[0].authorization, null);
    assert.equal(await storedToken(), TOKEN);
    const persisted = await page.evaluate(() => localStorage.getItem('auth-storage'));
    assert.deepEqual(JSON.parse(persisted).state, { user: USER, isAuthenticated: true });
    assert.ok(!persisted.includes(TOKEN));
    await page.close();
});

test('a refused login without a message shows 请求失败 twice; a time-out ends in Login failed', async () => {
    const { page, service } = await openLogin({ '/user/login': refused() });
    await signIn(page);
    await errorBox(page).filter({ hasText: '请求失败' }).waitFor();
    await page.getByText('请求失败').nth(1).waitFor();
    service.set('/user/login', NEVER);
    await signIn(page);
    await page.getByRole('button', { name: 'Starting Vorlix' }).waitFor();
    await errorBox(page).filter({ hasText: 'Login failed' }).waitFor({ timeout: 20_000 });
    await importServices(page);
    const error = await page.evaluate(() => window.__services.useAuthSessionStore.getState().error);
    assert.deepEqual(error, { message: 'Login failed', code: 'LOGIN_ERROR' });
    assert.equal(await storedToken(), null);
    await page.close();
});

test('HTTP refusals become records with the service text or the fixed one', async () => {
    const { page } = await open('/auth', { '/user/me': status(401, { message: 'token revoked' }) });
    await importServices(page);
    const first = await page.evaluate(() => window.__services.authClient.getCurrentUser().catch((e) => e));
    assert.deepEqual(first, { code: 'UNAUTHORIZED', message: 'token revoked' });
    await page.unroute('**/api/**');
    await mockService(page, { '/user/me': status(401, '') });
    const second = await page.evaluate(() => window.__services.authClient.getCurrentUser().catch((e) => e));
    assert.deepEqual(second, { code: 'UNAUTHORIZED', message: '未认证或已过期' });
    await page.close();
});

test('register checks the passwords before sending and sends the confirmation; the reset never does', async () => {
    const { page, service } = await open('/auth');
    await importServices(page);
    const mismatch = await page.evaluate(() =>
        window.__services.authClient
            .register({ name: 'Ada', email: 'a@b.co', password: 'abcd1234!', confirmPassword: 'abcd1234?', verificationCode: '123456' })
            .catch((e) => e.message),
    );
    assert.equal(mismatch, 'Passwords do not match');
    assert.equal(service.to('/user/register').length, 0);
    await page.evaluate(async () => {
        const client = window.__services.authClient;
        await client.register({ name: 'Ada', email: 'a@b.co', password: 'abcd1234!', confirmPassword: 'abcd1234!', verificationCode: '123456' }).catch(() => {});
        await client.resetPasswordWithCode({ email: 'a@b.co', verificationCode: '123456', newPassword: 'abcd1234!', confirmPassword: 'abcd1234!' });
    });
    assert.deepEqual(service.to('/user/register')[0].body, {
        name: 'Ada', email: 'a@b.co', password: 'abcd1234!', confirmPassword: 'abcd1234!', verificationCode: '123456',
    });
    assert.deepEqual(service.to('/user/forgot-password/reset')[0].body, {
        email: 'a@b.co', verificationCode: '123456', newPassword: 'abcd1234!',
    });
    await page.close();
});

test('the input rules of the forms', async () => {
    const { page, service } = await openLogin({
        '/user/login': refused({ _msg: 'no such user' }),
        '/user/register': refused({ _msg: 'wrong code' }),
    });
    const message = (text) => page.getByText(text, { exact: true });
    // The login form: what the web view's own e-mail check lets through reaches the page's rule.
    const login = [
        ['jane@example', 'secret1', 'Please enter a valid email address'],
        ['', 'secret1', 'Email address is required'],
        ['jane@example.com', 'abcde', 'Password must be at least 6 characters'],
        ['jane@example.com', 'abcdef', null],
    ];
    for (const [email, password, expected] of login) {
        const before = service.to('/user/login').length;
        await page.getByPlaceholder('Email').fill(email);
        await page.getByPlaceholder('Password').fill(password);
        await page.getByRole('button', { name: 'Sign In' }).click();
        if (expected) {
            await message(expected).waitFor();
            assert.equal(service.to('/user/login').length, before, `${email}/${password} was sent`);
        } else {
            await errorBox(page).filter({ hasText: 'no such user' }).waitFor();
            assert.equal(service.to('/user/login').length, before + 1);
        }
    }
    await page.getByRole('button', { name: 'Sign up now' }).click();
    const register = [
        ['abcd1234', '123456', 'Password length 8-20, please include at least one letter, one number, and one special symbol'],
        ['abcd1234!', '123456', null],
        ['abcd1234!abcd1234!abc', '123456', 'Password length 8-20, please include at least one letter, one number, and one special symbol'],
        ['abc123!', '123456', 'Password must be at least 8 characters'],
        ['abcd1234/', '123456', 'Password length 8-20, please include at least one letter, one number, and one special symbol'],
        ['abcd 1234', '123456', 'Password length 8-20, please include at least one letter, one number, and one special symbol'],
        ['abcd1234!', '12345', 'Verification code must be 6 digits'],
        ['abcd1234!', '12345a', 'Verification code can only contain numbers'],
    ];
    await page.getByPlaceholder('jane.doe@example.com').fill('jane@example.com');
    await page.getByPlaceholder('Enter your name').fill('Jane');
    for (const [password, code, expected] of register) {
        const before = service.to('/user/register').length;
        await page.getByPlaceholder('Enter the 6-digit code').fill(code);
        await page.getByPlaceholder('Enter your password', { exact: true }).fill(password);
        await page.getByPlaceholder('Enter your password again').fill(password);
        await page.getByRole('button', { name: 'Sign Up', exact: true }).click();
        if (expected) {
            await message(expected).waitFor();
            assert.equal(service.to('/user/register').length, before, `${password}/${code} was sent`);
        } else {
            await errorBox(page).filter({ hasText: 'wrong code' }).waitFor();
            assert.equal(service.to('/user/register').length, before + 1, `${password} was not sent`);
        }
    }
    await page.close();
});

async function openCodeStep(answers = {}) {
    const opened = await openLogin({ '/user/forgot-password/send-code': ok(), ...answers });
    const { page } = opened;
    await page.getByRole('button', { name: 'Forgot password?' }).click();
    await page.getByPlaceholder('jane.doe@example.com').fill('jane@example.com');
    await page.getByRole('button', { name: 'Send Code' }).click();
    await page.locator('[data-step="verify_code"]').waitFor();
    return opened;
}

const box = (page, n) => page.getByLabel(`Verification digit ${n}`);
const boxValues = (page) =>
    page.$$eval('[aria-label^="Verification digit"]', (inputs) => inputs.map((input) => input.value).join(','));
const focusedBox = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));

test('the code boxes take a pasted code and keep the focus on the first empty box', async () => {
    const { page } = await openCodeStep();
    assert.equal(await focusedBox(page), 'Verification digit 1');
    await box(page, 1).type('7');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Verification digit 2');
    await box(page, 4).click();
    assert.equal(await focusedBox(page), 'Verification digit 2');
    await page.keyboard.type('3');
    assert.equal(await boxValues(page), '7,3,,,,');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => [...document.querySelectorAll('[aria-label^="Verification digit"]')].every((i) => !i.value));
    await box(page, 1).focus();
    await page.evaluate(() => {
        const data = new DataTransfer();
        data.setData('text/plain', 'code: 12-34 56.');
        document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Verification digit 6');
    assert.equal(await boxValues(page), '1,2,3,4,5,6');
    await screenshot(page, 'reset-code');
    await page.close();
});

test('an expired code on the new password goes back to the e-mail step with the boxes emptied', async () => {
    const { page, service } = await openCodeStep({
        '/user/forgot-password/verify-code': ok(),
        '/user/forgot-password/reset': refused({ _code: 2059, _msg: 'expired' }),
    });
    await box(page, 1).focus();
    await page.keyboard.type('123456');
    await page.getByRole('button', { name: 'Confirm' }).click();
    await page.locator('[data-step="reset_password"]').waitFor();
    assert.deepEqual(service.to('/user/forgot-password/verify-code')[0].body, { email: 'jane@example.com', verificationCode: '123456' });
    await page.getByPlaceholder('Enter your password', { exact: true }).fill('abcd1234!');
    await page.getByPlaceholder('Enter your password again').fill('abcd1234!');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await page.locator('[data-step="email"]').waitFor();
    await page.getByText('Verification code has expired, please request a new one').waitFor();
    await page.getByRole('button', { name: 'Send Code' }).click();
    await page.locator('[data-step="verify_code"]').waitFor();
    assert.equal(await boxValues(page), ',,,,,');
    await page.close();
});

test('remembered e-mails: the newest ten, newest first, only valid ones read', async () => {
    const { page } = await openLogin();
    const field = page.getByPlaceholder('Email');
    const use = async (email) => {
        await field.fill(email);
        await field.blur();
    };
    for (let i = 0; i < 11; i++) await use(`user${i}@example.com`);
    await use('user4@example.com');
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('vorlix.savedEmails')));
    const expected = ['user4@example.com', ...[10, 9, 8, 7, 6, 5, 3, 2, 1].map((i) => `user${i}@example.com`)];
    assert.deepEqual(saved, expected);
    assert.deepEqual(await page.$$eval('#saved-emails option', (o) => o.map((x) => x.value)), expected);
    await page.evaluate(() => localStorage.setItem('vorlix.savedEmails', JSON.stringify(['a@b.co', 42, 'nope', 'c@d.io'])));
    await page.reload();
    await page.locator('form[data-form="login"]').waitFor();
    assert.deepEqual(await page.$$eval('#saved-emails option', (o) => o.map((x) => x.value)), ['a@b.co', 'c@d.io']);
    await page.close();
});

test('a persisted sign-in without a native token asks without Authorization and ends as Session expired', async () => {
    const { page, service } = await open('/auth', { '/user/me': status(401, '') }, { persisted: { user: USER, isAuthenticated: true } });
    await page.locator('form[data-form="login"]').waitFor();
    await errorBox(page).filter({ hasText: 'Session expired' }).waitFor();
    assert.equal(service.to('/user/me').length, 1);
    assert.equal(service.to('/user/me')[0].authorization, null);
    const persisted = JSON.parse(await page.evaluate(() => localStorage.getItem('auth-storage')));
    assert.deepEqual(persisted.state, { user: null, isAuthenticated: false });
    await page.close();
});

test('a signed-in user opening the sign-in page lands on the search page, with the token sent', async () => {
    await host.invoke('store_token', { token: TOKEN });
    const { page, service } = await open('/auth', { '/user/me': ok(USER) }, { persisted: { user: USER, isAuthenticated: true } });
    await page.waitForURL('**/search');
    assert.equal(service.to('/user/me')[0].authorization, TOKEN);
    assert.equal(await page.locator('form[data-form="login"]').count(), 0);
    await page.close();
});

test('the placeholder page shows 加载中... while refreshing, then greets the user', async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const { page } = await open('/', { '/user/me': () => held.then(() => ok({ email: 'x@y.io' })) }, {
        persisted: { user: USER, isAuthenticated: true },
    });
    await page.getByText('加载中...').waitFor();
    release();
    await page.getByTestId('greeting').filter({ hasText: '欢迎回来，用户' }).waitFor();
    await page.getByText('x@y.io').first().waitFor();
    await screenshot(page, 'placeholder');
    await page.close();
    const named = await open('/', { '/user/me': ok(USER) }, { persisted: { user: USER, isAuthenticated: true } });
    await named.page.getByTestId('greeting').filter({ hasText: `欢迎回来，${USER.name}` }).waitFor();
    await named.page.close();
});

test('a sign-in link is exchanged only for the attempt this document started', async () => {
    const { page, service } = await open('/auth', { '/auth/oauth/callback': ok({ token: TOKEN }) });
    await page.locator('form[data-form="login"]').waitFor();
    await page.waitForFunction(() => window.__bridgeRecord.eventsOpen);
    await importServices(page);
    const shown = async () => (await host.calls()).filter((c) => c.cmd === 'show_main_window').length;
    const emitAndWait = async (url) => {
        const before = await shown();
        await host.emit('deep-link://new-url', [url]);
        const deadline = Date.now() + 5000;
        while ((await shown()) === before) {
            assert.ok(Date.now() < deadline, `no show_main_window for ${url}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    };
    await emitAndWait('vorlix://oauth/callback?code=c1&state=forged');
    const state = await page.evaluate(() => window.__services.beginOAuthSignIn());
    await emitAndWait('vorlix://oauth/callback?code=c2&state=other');
    await emitAndWait(`vorlix://oauth/callback?code=c3&state=${state}`);
    const deadline = Date.now() + 5000;
    while (!(await storedToken())) {
        assert.ok(Date.now() < deadline, 'the exchanged token was not stored');
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await emitAndWait(`vorlix://oauth/callback?code=c4&state=${state}`);
    assert.deepEqual(service.to('/auth/oauth/callback').map((r) => r.body), [{ code: 'c3', state }]);
    assert.equal(await storedToken(), TOKEN);
    await page.close();
});

test('no token text in the console, the native log or the settings file', async () => {
    const texts = [...consoleLines, ...host.stdoutLines, ...host.stderrLines];
    const logDir = path.join(host.dataDir, 'log');
    for (const name of await readdir(logDir).catch(() => [])) {
        texts.push(await readFile(path.join(logDir, name), 'utf8'));
    }
    texts.push(await host.readPreference().catch(() => ''));
    const all = texts.join('\n');
    assert.ok(all.includes('Auth API Failed - POST /user/login'), 'the failures reached the native log');
    assert.ok(!all.includes(TOKEN), 'the token was written out');
});
