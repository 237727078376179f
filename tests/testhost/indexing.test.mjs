// The real store and pipeline behind the commands, over a fixture tree in place of "/".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { ENTRY_COUNT, makeFixture } from './fixture.mjs';
import { startHost, waitFor } from './host.mjs';

let fixture;
before(async () => {
    fixture = await makeFixture();
});
after(async () => {
    await fixture?.remove();
});

async function withFixtureHost(body) {
    const host = await startHost({ args: ['--top', fixture.root] });
    try {
        await body(host);
    } finally {
        await host.close();
    }
}

const KEYS = ['percent', 'total_files', 'indexed_files'];

// The fixture's entries, the home folder and its one child (Library, not descended into).
const INDEXED = ENTRY_COUNT + 2;

async function walkDone(host) {
    return waitFor(async () => {
        const metrics = await host.invoke('walk_metrics', {});
        return metrics.percent === 100 && metrics.total_files >= INDEXED ? metrics : null;
    }, 'the walk to end');
}

// Two runs, or a walk beside a rebuild, would each have added every entry; the home folder
// may be counted twice (its own record and the walk's), no more.
function assertIndexedOnce(metrics) {
    assert.ok(
        metrics.total_files >= INDEXED && metrics.total_files <= INDEXED + 1,
        JSON.stringify(metrics),
    );
}

// Every path the index answers for a word, with the number of rows each has.
async function pathsFor(host, kw) {
    const result = await host.invoke('search_local_paginated', { kw, pageNo: 1, pageSize: 1000 });
    const counts = new Map();
    for (const row of result.rows) {
        counts.set(row.abs_path, (counts.get(row.abs_path) ?? 0) + 1);
    }
    return counts;
}

async function assertRebuiltOnce(host) {
    assertIndexedOnce(await walkDone(host));
    const items = await pathsFor(host, 'item');
    assert.equal(items.size, 350);
    assert.ok([...items.values()].every((n) => n === 1));
}

// The events the host had emitted when asked, by name.
async function emitted(host) {
    return (await host.get('/__test/state')).events.map((e) => e.event);
}

test('two start_indexing at once start one run, which walk_metrics follows to its end', async () => {
    await withFixtureHost(async (host) => {
        const before = await host.call('walk_metrics', {});
        assert.ok(before.ok);
        assert.deepEqual(Object.keys(before.value), KEYS);
        assert.deepEqual(before.value, { percent: 0, total_files: 0, indexed_files: 0 });

        const replies = await Promise.all([
            host.call('start_indexing', {}),
            host.call('start_indexing', {}),
        ]);
        assert.deepEqual(replies, [
            { ok: true, value: null },
            { ok: true, value: null },
        ]);
        const done = await walkDone(host);
        assert.deepEqual(Object.keys(done), KEYS);
        assertIndexedOnce(done);
        assert.equal(await host.invoke('start_indexing', {}), null);
        assertIndexedOnce(await host.invoke('walk_metrics', {}));
        const items = await pathsFor(host, 'item');
        assert.equal(items.size, 350);
    });
});

test('reindex replies between the clearing and the end of the new walk, each file indexed once', async () => {
    await withFixtureHost(async (host) => {
        assert.equal(await host.invoke('start_indexing', {}), null);
        await walkDone(host);
        const stream = await host.events();
        try {
            const reply = await host.call('reindex', {});
            assert.deepEqual(reply, { ok: true, value: null });
            const atReply = await emitted(host);
            assert.deepEqual(atReply.slice(0, 2), ['reindex_started', 'index_cleared']);
            // What had arrived before the reply is queued first.
            const started = await stream.next();
            const cleared = await stream.next();
            assert.deepEqual(started, { event: 'reindex_started', data: { message: '重新索引已开始' } });
            assert.deepEqual(cleared, { event: 'index_cleared', data: { message: '索引已清理，请更新状态' } });
            const completed = await stream.next(30_000);
            assert.deepEqual(completed, { event: 'reindex_completed', data: { message: '重新索引已完成' } });
        } finally {
            stream.close();
        }
        await assertRebuiltOnce(host);
    });
});

test('two reindex at once run one after the other', async () => {
    await withFixtureHost(async (host) => {
        const stream = await host.events();
        try {
            const replies = await Promise.all([host.call('reindex', {}), host.call('reindex', {})]);
            assert.deepEqual(replies, [
                { ok: true, value: null },
                { ok: true, value: null },
            ]);
            // Until the walk after the second clearing has ended; the first walk may end before
            // the second rebuild stops it, or be stopped.
            const names = [];
            let cleared = 0;
            for (;;) {
                const { event } = await stream.next(30_000);
                names.push(event);
                cleared += event === 'index_cleared' ? 1 : 0;
                if (cleared === 2 && event === 'reindex_completed') break;
            }
            assert.deepEqual(
                names.filter((name) => name !== 'reindex_completed'),
                ['reindex_started', 'index_cleared', 'reindex_started', 'index_cleared'],
                names.join(' '),
            );
        } finally {
            stream.close();
        }
        await assertRebuiltOnce(host);
    });
});
