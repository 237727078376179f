// The token commands against a real preference.json and the host's in-memory credential store.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { withHost } from './host.mjs';

const NO_TOKEN = { ok: false, error: 'No auth token found' };

function settingWith(ext) {
    return {
        theme: 0,
        lang: 'en',
        exclude_index_path: ['node_modules/'],
        ext,
        max_search_results: 100,
        max_read_content_file_size: 262144,
        index_file_content: true,
        server_url: 'https://example.test',
    };
}

const seeded = (ext) => ({ files: { 'preference.json': JSON.stringify(settingWith(ext), null, 2) } });

// Everything the host wrote where a secret must never appear: its outputs, its log files and
// the settings file.
async function everythingWritten(host) {
    const texts = [...host.stdoutLines, ...host.stderrLines];
    const logDir = path.join(host.dataDir, 'log');
    for (const name of await readdir(logDir).catch(() => [])) {
        texts.push(await readFile(path.join(logDir, name), 'utf8'));
    }
    texts.push(await host.readPreference().catch(() => ''));
    return texts.join('\n');
}

test('a stored token is answered back, the empty text included, until cleared', async () => {
    await withHost({}, async (host) => {
        assert.deepEqual(await host.call('get_stored_token', {}), NO_TOKEN);
        for (const token of ['tok-secret-4711', '', 'second token \u00e9']) {
            assert.equal(await host.invoke('store_token', { token }), null);
            assert.equal(await host.invoke('get_stored_token', {}), token, JSON.stringify(token));
        }
        assert.equal(await host.invoke('clear_stored_tokens', {}), null);
        assert.deepEqual(await host.call('get_stored_token', {}), NO_TOKEN);
        assert.equal(await host.invoke('clear_stored_tokens', {}), null);
        const written = await everythingWritten(host);
        assert.ok(!written.includes('tok-secret-4711'), 'the token was written out');
    });
});

test('a token that is not a text is refused and the stored one stays', async () => {
    await withHost({}, async (host) => {
        assert.equal(await host.invoke('store_token', { token: 'kept' }), null);
        for (const args of [{ token: 42 }, { token: null }, {}]) {
            const refused = await host.call('store_token', args);
            assert.equal(refused.ok, false, JSON.stringify(args));
            assert.match(refused.error, /^argument `token` of `store_token`/);
        }
        assert.equal(await host.invoke('get_stored_token', {}), 'kept');
    });
});

test('tokens left in the settings file move to the store on first use', async () => {
    await withHost(seeded({ auth_token: 'old-auth-9931', refresh_token: 'old-refresh-5521', lang_hint: 'x' }),
        async (host) => {
            assert.equal(await host.invoke('get_stored_token', {}), 'old-auth-9931');
            const ext = JSON.parse(await host.readPreference()).ext;
            assert.deepEqual(ext, { lang_hint: 'x' });
            // Moved, not lost: the store answers it while the file no longer has it.
            assert.equal(await host.invoke('get_stored_token', {}), 'old-auth-9931');
            const written = await everythingWritten(host);
            for (const secret of ['old-auth-9931', 'old-refresh-5521']) {
                assert.ok(!written.includes(secret), `${secret} was written out`);
            }
        });
});

test('store_token moves a file token first, then replaces it', async () => {
    await withHost(seeded({ auth_token: 'old-auth' }), async (host) => {
        assert.equal(await host.invoke('store_token', { token: 'new-auth' }), null);
        assert.deepEqual(JSON.parse(await host.readPreference()).ext, {});
        assert.equal(await host.invoke('get_stored_token', {}), 'new-auth');
    });
});

test('clear_stored_tokens removes a refresh token from the settings file', async () => {
    await withHost(seeded({ refresh_token: 'old-refresh', auto_update: '1' }), async (host) => {
        assert.equal(await host.invoke('clear_stored_tokens', {}), null);
        assert.deepEqual(JSON.parse(await host.readPreference()).ext, { auto_update: '1' });
        assert.deepEqual(await host.call('get_stored_token', {}), NO_TOKEN);
    });
});

test('after a task failed inside the settings lock, token commands refuse and change nothing', async () => {
    await withHost(seeded({ refresh_token: 'old-refresh' }), async (host) => {
        assert.equal(await host.invoke('store_token', { token: 'before' }), null);
        const fileBefore = await host.readPreference();
        const failed = await host.call('__test_panic', { holdSettings: true });
        assert.match(failed.error, /^internal error: /);
        const poisoned = { ok: false, error: 'poisoned lock: another task failed inside' };
        for (const [cmd, args] of [
            ['store_token', { token: 'after' }],
            ['get_stored_token', {}],
            ['clear_stored_tokens', {}],
        ]) {
            assert.deepEqual(await host.call(cmd, args), poisoned, cmd);
        }
        assert.equal(await host.readPreference(), fileBefore);
    });
});
