// The command bridge as the pages meet it: names, tokens, failures and events.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startHost } from './host.mjs';

let host;
before(async () => {
    host = await startHost();
});
after(async () => {
    await host?.close();
});

test('every request needs the token', async () => {
    for (const headers of [{}, { 'X-Vorlix-Token': 'x'.repeat(host.token.length) }]) {
        const response = await fetch(`${host.base}/__ipc`, {
            method: 'POST',
            headers,
            body: JSON.stringify({ cmd: 'get_app_version' }),
        });
        assert.equal(response.status, 401);
    }
    const stream = await fetch(`${host.base}/__events`);
    assert.equal(stream.status, 401);
    await stream.body?.cancel();
});

test('only the exact name is served', async () => {
    for (const cmd of ['Get_app_version', 'get_app_version ', 'get_app_versio']) {
        assert.deepEqual(await host.call(cmd, {}), { ok: false, error: `unknown command: ${cmd}` }, cmd);
    }
    assert.deepEqual(await host.call('get_app_version', {}), { ok: true, value: '0.2.8' });
});

test('a command without arguments ignores whatever the page sends', async () => {
    assert.equal(await host.invoke('get_app_version', { x: 1 }), '0.2.8');
    assert.equal(await host.invoke('get_app_version'), '0.2.8');
    assert.deepEqual(await host.callRaw('get_app_version', new Uint8Array([0, 255])), {
        ok: true,
        value: '0.2.8',
    });
    assert.deepEqual(await host.lastArgs('get_app_version'), { raw_bytes: 2 });
});

test('a body that stops on a broken invariant answers an error and the next call is served', async () => {
    assert.deepEqual(await host.call('__test_panic', {}), {
        ok: false,
        error: 'internal error: test panic',
    });
    assert.equal(await host.invoke('get_app_version', {}), '0.2.8');
});

test('events reach every open stream', async () => {
    const streams = [await host.events(), await host.events()];
    try {
        await host.request('POST', '/__test/emit', JSON.stringify({ event: 'reindex', payload: { message: '' } }));
        for (const stream of streams) {
            assert.deepEqual(await stream.next(), { event: 'reindex', data: { message: '' } });
        }
        const state = await host.get('/__test/state');
        assert.deepEqual(state.events.at(-1), { event: 'reindex', payload: '{"message":""}' });
    } finally {
        streams.forEach((stream) => stream.close());
    }
});
