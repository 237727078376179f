// The OAuth redirect listener on its loopback port, as the settings page uses it. Takes the
// port 14201 itself, so this file runs alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { holdPort, withHost } from './host.mjs';

const PORT = 14201;


test('start answers the port, serves the page and reports the full address', async () => {
    await withHost({}, async (host) => {
        const events = await host.events();
        try {
            const page = '<html><body>done</body></html>';
            assert.equal(await host.invoke('plugin:oauth|start', { ports: [PORT], response: page }), PORT);
            const reply = await fetch(`http://127.0.0.1:${PORT}/?code=c&state=s`);
            assert.equal(reply.status, 200);
            assert.equal(await reply.text(), page);
            assert.deepEqual(await events.next(), {
                event: 'oauth://url',
                data: `http://127.0.0.1:${PORT}/?code=c&state=s`,
            });
            assert.equal(await host.invoke('plugin:oauth|cancel', { port: PORT }), null);
            // The port is free again.
            const again = await holdPort(PORT);
            await again.close();
        } finally {
            events.close();
        }
    });
});

test('without a page of its own the listener answers a short default', async () => {
    await withHost({}, async (host) => {
        assert.equal(await host.invoke('plugin:oauth|start', { config: { ports: [PORT] } }), PORT);
        try {
            const reply = await fetch(`http://127.0.0.1:${PORT}/callback`);
            assert.equal(reply.status, 200);
            assert.match(await reply.text(), /return to Vorlix/);
        } finally {
            await host.invoke('plugin:oauth|cancel', { port: PORT });
        }
    });
});

test('a taken port is skipped, and with every port taken start fails', async () => {
    await withHost({}, async (host) => {
        const blocker = await holdPort(PORT);
        const second = PORT + 1;
        try {
            assert.equal(await host.invoke('plugin:oauth|start', { ports: [PORT, second] }), second);
            const taken = await holdPort(PORT + 2);
            try {
                const failed = await host.call('plugin:oauth|start', { ports: [PORT, second, PORT + 2] });
                assert.equal(failed.ok, false);
            } finally {
                await taken.close();
            }
            assert.equal(await host.invoke('plugin:oauth|cancel', { port: second }), null);
            assert.equal((await host.call('plugin:oauth|cancel', { port: second })).ok, false);
        } finally {
            await blocker.close();
        }
    });
});

test('malformed arguments are refused', async () => {
    await withHost({}, async (host) => {
        for (const args of [{ ports: 'x' }, { ports: [70000] }, { ports: [-1] }, { response: 3 }]) {
            assert.equal((await host.call('plugin:oauth|start', args)).ok, false, JSON.stringify(args));
        }
        assert.equal((await host.call('plugin:oauth|cancel', {})).ok, false);
    });
});
