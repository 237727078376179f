// The plug-ins the pages call, against the test host's recording desktop: what each call asks
// of the desktop, what the permission set refuses, and the event subscriptions.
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

// The desktop requests made by `body`.
async function requestsOf(body) {
    const before = (await host.get('/__test/state')).desktop.length;
    await body();
    return (await host.get('/__test/state')).desktop.slice(before);
}

async function scriptDialogs(answers) {
    const { status } = await host.request('POST', '/__test/dialog', JSON.stringify(answers), {
        'Content-Type': 'application/json',
    });
    assert.equal(status, 200);
}

test('the opener opens paths and addresses and reveals items', async () => {
    const requests = await requestsOf(async () => {
        assert.equal(await host.invoke('plugin:opener|open_path', { path: '/home/ann/報告 1.pdf' }), null);
        assert.equal(await host.invoke('plugin:opener|open_url', { url: 'mailto:ann@vorlix.app' }), null);
        assert.equal(await host.invoke('plugin:opener|reveal_item_in_dir', { paths: ['/home/ann/a.txt'] }), null);
    });
    assert.deepEqual(requests, [
        { op: 'open_path', path: '/home/ann/報告 1.pdf' },
        { op: 'open_url', url: 'mailto:ann@vorlix.app' },
        { op: 'reveal_item_in_dir', path: '/home/ann/a.txt' },
    ]);
});

test('refused calls reach nothing on the desktop', async () => {
    const cases = [
        ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, /^plugin:opener\|open_url not allowed/],
        ['plugin:opener|open_url', { url: 'ftp://x' }, /not allowed/],
        ['plugin:opener|open_path', { path: '-a/x' }, /expected an absolute path/],
        ['plugin:opener|open_path', { path: '/bin/true', with: 'sh' }, /argument `with`/],
        ['plugin:clipboard-manager|read_text', {}, /not allowed/],
        ['plugin:window|close', {}, /not allowed/],
        ['plugin:shell|execute', { program: 'sh', args: [] }, /no program is allowed/],
        ['plugin:dialog|save', {}, /not supported on this platform/],
    ];
    const requests = await requestsOf(async () => {
        for (const [cmd, args, error] of cases) {
            const reply = await host.call(cmd, args);
            assert.equal(reply.ok, false, cmd);
            assert.match(reply.error, error, cmd);
        }
    });
    assert.deepEqual(requests, []);
});

test('the clipboard gets the text', async () => {
    for (const text of ['/home/ann/a b.txt', '']) {
        assert.equal(await host.invoke('plugin:clipboard-manager|write_text', { text }), null);
        assert.equal((await host.get('/__test/state')).clipboard, text);
    }
});

test('dialogs answer the user\'s choice', async () => {
    await scriptDialogs({ confirm: false, open: [] });
    const declined = await host.invoke('plugin:dialog|confirm', {
        message: '发现新版本 0.2.9，是否立即更新？',
        title: '更新可用',
    });
    assert.equal(declined, false);
    assert.equal(await host.invoke('plugin:dialog|open', { options: { directory: true } }), null);

    await scriptDialogs({ confirm: true, open: ['/home/ann/Documents'] });
    assert.equal(await host.invoke('plugin:dialog|confirm', { message: 'm', kind: 'warning' }), true);
    assert.equal(
        await host.invoke('plugin:dialog|open', { options: { directory: true, title: 'Exclude' } }),
        '/home/ann/Documents',
    );
    const { desktop } = await host.get('/__test/state');
    assert.deepEqual(desktop.at(-1), {
        op: 'open',
        directory: true,
        multiple: false,
        title: 'Exclude',
        defaultPath: '',
    });
    assert.equal(desktop.at(-2).kind, 'warning');
});

test('process and window calls reach the desktop', async () => {
    const requests = await requestsOf(async () => {
        assert.equal(await host.invoke('plugin:window|start_dragging', {}), null);
        assert.equal(await host.invoke('plugin:window|internal_toggle_maximize', {}), null);
        assert.equal(await host.invoke('plugin:process|restart', {}), null);
        assert.equal(await host.invoke('plugin:process|exit', { code: 0 }), null);
    });
    assert.deepEqual(requests, [
        { op: 'start_dragging', window: 'main' },
        { op: 'toggle_maximize', window: 'main' },
        { op: 'restart' },
        { op: 'exit', code: 0 },
    ]);
});

test('subscriptions are kept until unlistened', async () => {
    const first = await host.invoke('plugin:event|listen', { event: 'reindex_completed', target: 'Any', handler: 7 });
    const second = await host.invoke('plugin:event|listen', {
        event: 'deep-link://new-url',
        target: { kind: 'Any' },
        handler: 8,
    });
    assert.notEqual(first, second);
    let { listeners } = await host.get('/__test/state');
    assert.deepEqual(listeners, [
        { id: first, view: 'main', event: 'reindex_completed', handler: 7 },
        { id: second, view: 'main', event: 'deep-link://new-url', handler: 8 },
    ]);
    assert.equal(await host.invoke('plugin:event|unlisten', { event: 'reindex_completed', eventId: first }), null);
    ({ listeners } = await host.get('/__test/state'));
    assert.deepEqual(listeners.map((l) => l.id), [second]);

    const reply = await host.call('plugin:event|listen', { event: 'x"; alert(1)', handler: 1 });
    assert.equal(reply.ok, false);
    assert.match(reply.error, /argument `event`/);
});
