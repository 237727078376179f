// The tray, a later launch and the reopen event, played through the host's fake tray.
import assert from 'node:assert/strict';
import { readdir, readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startHost, withHost } from './host.mjs';

const windowOf = async (host) => {
    const { visible, focused, moves } = await host.get('/__test/state');
    return { visible, focused, moves };
};

// Everything in the host's log folder, as one text.
async function logText(host) {
    const folder = path.join(host.dataDir, 'log');
    let text = '';
    for (const name of (await readdir(folder)).sort()) {
        text += await readFile(path.join(folder, name), 'utf8');
    }
    return text;
}

test('the menu shows the version disabled, then Reindex, Hide Window and Quit', async () => {
    await withHost({}, async (host) => {
        assert.deepEqual(await host.get('/__test/tray'), [
            { id: 'version', text: 'vorlix v0.2.8', enabled: false },
            { id: 'reindex', text: 'Reindex', enabled: true },
            { id: 'hide', text: 'Hide Window', enabled: true },
            { id: 'quit', text: 'Quit', enabled: true },
        ]);
        const before = await host.get('/__test/state');
        assert.deepEqual(await host.post('/__test/tray', { item: 'version' }), { chosen: false });
        assert.deepEqual(await host.get('/__test/state'), before);
    });
});

test('Reindex sends `reindex` with an empty message before any rebuild event', async () => {
    await withHost({}, async (host) => {
        const events = await host.events();
        try {
            assert.deepEqual(await host.post('/__test/tray', { item: 'reindex' }), { chosen: true });
            assert.deepEqual(await events.next(), { event: 'reindex', data: { message: '' } });
            assert.equal((await events.next()).event, 'reindex_started');
            assert.equal((await events.next()).event, 'index_cleared');
            await host.post('/__test/finish_rebuild');
            assert.equal((await events.next()).event, 'reindex_completed');
            const { events: emitted } = await host.get('/__test/state');
            assert.equal(emitted[0].payload, '{"message":""}');
        } finally {
            events.close();
        }
    });
});

test('Hide Window hides a visible window and shows and focuses a hidden one', async () => {
    await withHost({}, async (host) => {
        await host.invoke('show_main_window', {});
        const moved = (await windowOf(host)).moves;
        await host.post('/__test/tray', { item: 'hide' });
        assert.deepEqual(await windowOf(host), { visible: false, focused: false, moves: moved });
        await host.post('/__test/tray', { item: 'hide' });
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: moved });
    });
});

test('icon clicks: a left release shows in place, a double click toggles, the rest do nothing', async () => {
    await withHost({}, async (host) => {
        assert.deepEqual(await windowOf(host), { visible: false, focused: false, moves: 0 });
        for (const icon of ['left-down', 'right-down', 'right-up', 'middle-up', 'enter', 'move', 'leave']) {
            await host.post('/__test/tray', { icon });
            assert.deepEqual(await windowOf(host), { visible: false, focused: false, moves: 0 }, icon);
        }
        await host.post('/__test/tray', { icon: 'left-up' });
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 0 });
        await host.post('/__test/tray', { icon: 'double' });
        assert.deepEqual(await windowOf(host), { visible: false, focused: false, moves: 0 });
        await host.post('/__test/tray', { icon: 'double' });
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 0 });
        await host.post('/__test/tray', { icon: 'right-down' });
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 0 });
    });
});

test('Quit ends the process with code 0 at once, while a rebuild runs, and logs nothing', async () => {
    const host = await startHost();
    try {
        const events = await host.events();
        await host.post('/__test/tray', { item: 'reindex' });
        // The rebuild has logged its line and its walk runs, not finished.
        assert.equal((await events.next()).event, 'reindex');
        assert.equal((await events.next()).event, 'reindex_started');
        assert.equal((await events.next()).event, 'index_cleared');
        events.close();
        const before = await logText(host);
        assert.match(before, /fake rebuild walk 1 running/);
        await assert.rejects(host.post('/__test/tray', { item: 'quit' }));
        let timer;
        const exit = await Promise.race([
            host.exited,
            new Promise((_, reject) => (timer = setTimeout(() => reject(new Error('no exit')), 10_000))),
        ]).finally(() => clearTimeout(timer));
        assert.deepEqual(exit, { code: 0, signal: null });
        assert.equal(await logText(host), before);
    } finally {
        host.child.kill('SIGKILL');
        await rm(host.home, { recursive: true, force: true });
    }
});

test('a later launch with a vorlix address sends it to the pages and shows the window', async () => {
    await withHost({}, async (host) => {
        const events = await host.events();
        try {
            const url = 'vorlix://oauth/callback?code=c&state=s';
            await host.post('/__test/second_launch', { args: ['vorlix', url], cwd: '/tmp' });
            assert.deepEqual(await events.next(), { event: 'deep-link://new-url', data: [url] });
            assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 1 });
        } finally {
            events.close();
        }
    });
});

test('a later launch with another scheme sends nothing and still shows the window', async () => {
    await withHost({}, async (host) => {
        await host.post('/__test/second_launch', { args: ['vorlix', 'https://x'], cwd: '/' });
        const state = await host.get('/__test/state');
        assert.deepEqual(state.events, []);
        assert.equal(state.visible, true);
        assert.equal(state.moves, 1);
    });
});

test('the first launch\'s vorlix addresses are the current deep links', async () => {
    const url = 'vorlix://oauth/callback?code=first&state=s';
    await withHost({ launchArgs: ['https://x', url] }, async (host) => {
        assert.deepEqual(await host.invoke('plugin:deep-link|get_current', {}), [url]);
        assert.equal(await host.invoke('plugin:deep-link|register', { scheme: 'vorlix' }), null);
        assert.equal((await host.call('plugin:deep-link|register', { scheme: 'https' })).ok, false);
    });
    await withHost({ launchArgs: ['https://x'] }, async (host) => {
        assert.equal(await host.invoke('plugin:deep-link|get_current', {}), null);
    });
});

test('the reopen event shows and focuses the window, also when it is visible', async () => {
    await withHost({}, async (host) => {
        await host.post('/__test/reopen');
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 1 });
        await host.post('/__test/reopen');
        assert.deepEqual(await windowOf(host), { visible: true, focused: true, moves: 2 });
    });
});
