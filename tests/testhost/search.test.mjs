// The search commands over the real store, filled by the real pipeline from a fixture tree.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { FILES, T0, makeFixture } from './fixture.mjs';
import { startHost, waitFor, withHost } from './host.mjs';

let fixture;
let host;
before(async () => {
    fixture = await makeFixture();
    host = await startHost({ args: ['--top', fixture.root] });
    await host.invoke('start_indexing', {});
    // Names first, then the content pass reads the 350 texts.
    await waitFor(async () => {
        const rows = await host.invoke('search_content', { kw: 'alpha' });
        return rows.length === 50 ? rows : null;
    }, 'the contents to be indexed');
    await waitFor(async () => {
        const rows = await host.invoke('search_content', { kw: 'quarterly' });
        return rows.length === 1 ? rows : null;
    }, 'the PDF text to be indexed');
});
after(async () => {
    await host?.close();
    await fixture?.remove();
});

function page(kw, extra = {}) {
    return host.invoke('search_local_paginated', { kw, pageNo: 1, pageSize: 100, ...extra });
}

const names = (rows) => rows.map((row) => row.name);

test('search_local_paginated finds the fixture by name and by content', async () => {
    const report = await page('report');
    assert.deepEqual(Object.keys(report), ['page_no', 'page_size', 'total', 'rows', 'tokenized']);
    assert.ok(names(report.rows).includes('report.pdf'), names(report.rows).join());
    const row = report.rows.find((r) => r.name === 'report.pdf');
    assert.deepEqual(Object.keys(row), ['abs_path', 'name', 'created_at', 'mod_at', 'size', 'is_dir', 'content_snippet']);
    assert.equal(row.abs_path, path.join(fixture.root, 'docs/report.pdf'));
    assert.equal(row.mod_at, T0 + 100);
    assert.equal(row.size, FILES['docs/report.pdf'].content.length);
    assert.equal(row.is_dir, false);

    assert.ok(names((await page('年度报告')).rows).includes('年度报告.txt'));
    assert.ok(names((await page('中文资料')).rows).includes('中文资料'));
});

test('search_local_paginated filters and sorts', async () => {
    const cases = [
        [{ extOpt: 'pdf md' }, ['notes.md', 'report.pdf']],
        [{ extOpt: 'PDF md' }, ['notes.md', 'report.pdf']],
        [{ excludeExtOpt: 'pdf md txt' }, ['big-budget.bin']],
        [{ sizeMin: 13, sizeMax: 20000, excludeExtOpt: 'pdf' }, ['big-budget.bin', 'notes.md', 'readme.txt', '年度报告.txt']],
        [{ sizeMin: 20000 }, ['big-budget.bin']],
        [{ modifiedTimeStart: T0 + 200, modifiedTimeEnd: T0 + 300 }, ['notes.md', 'readme.txt']],
    ];
    for (const [filters, expected] of cases) {
        const result = await page('budget', filters);
        assert.deepEqual(names(result.rows).sort(), [...expected].sort(), JSON.stringify(filters));
        assert.equal(result.total, expected.length, JSON.stringify(filters));
    }
    const bySize = await page('budget', { sortField: 'size' });
    const sizes = bySize.rows.map((r) => r.size);
    assert.ok(sizes.length >= 5);
    assert.deepEqual(sizes, [...sizes].sort((a, b) => b - a));
    assert.equal(bySize.rows[0].name, 'big-budget.bin');
    const ascending = await page('budget', { sortField: 'modifiedTime', sortOrder: 'asc' });
    const times = ascending.rows.map((r) => r.mod_at);
    assert.deepEqual(times, [...times].sort((a, b) => a - b));
});

test('pages are cut from max(limit, page size, page × size) candidates', async () => {
    const first = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 0, pageSize: 10 });
    assert.equal(first.page_no, 1);
    assert.equal(first.page_size, 10);
    assert.equal(first.rows.length, 10);
    const third = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 3, pageSize: 10 });
    assert.equal(third.page_no, 3);
    assert.equal(third.total, 100);
    const thirtieth = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 30, pageSize: 10 });
    assert.equal(thirtieth.total, 300);
    assert.equal(thirtieth.rows.length, 10);
    const past = await host.invoke('search_local_paginated', { kw: 'item', pageNo: 40, pageSize: 10 });
    assert.equal(past.total, 350);
    assert.equal(past.rows.length, 0);
});

test('search_local_paginated refuses what is not a count before searching', async () => {
    const refused = [
        ['"pageNo":1.0,"pageSize":10', 'pageNo', 'expected an unsigned integer, found 1.0'],
        ['"pageNo":-1,"pageSize":10', 'pageNo', 'expected an unsigned integer, found -1'],
        ['"pageNo":"1","pageSize":10', 'pageNo', 'expected an unsigned integer, found a string'],
        ['"pageNo":1', 'pageSize', 'missing required key'],
    ];
    for (const [args, key, problem] of refused) {
        assert.deepEqual(
            await host.callText(`{"cmd":"search_local_paginated","args":{"kw":"item",${args}}}`),
            { ok: false, error: `argument \`${key}\` of \`search_local_paginated\`: ${problem}` },
            args,
        );
    }
});

test('search takes its limit from the settings and lists everything for the empty keyword', async () => {
    for (const cmd of ['Search', 'search ']) {
        assert.deepEqual(await host.call(cmd, { kw: 'x' }), { ok: false, error: `unknown command: ${cmd}` });
    }
    const result = await host.invoke('search', { kw: 'item' });
    assert.deepEqual(Object.keys(result), ['file_view', 'tokenized']);
    assert.equal(result.file_view.length, 100);
    assert.equal(await host.invoke('change_max_search_results', { maxSearchResults: 7 }), null);
    assert.equal((await host.invoke('search', { kw: 'item' })).file_view.length, 7);
    assert.deepEqual(await host.invoke('search', { kw: '' }), await host.invoke('search', { kw: '*' }));
    const blank = await host.invoke('search', { kw: ' ' });
    assert.equal(blank.tokenized, '');
    assert.equal(blank.file_view.length, 7);
    assert.deepEqual(await host.call('search', { kw: 'x', isDirOpt: 'true' }), {
        ok: false,
        error: 'argument `isDirOpt` of `search`: expected a boolean, found a string',
    });
    const folders = await host.invoke('search', { kw: 'docs', isDirOpt: true });
    assert.ok(folders.file_view.every((row) => row.is_dir));

    assert.equal(await host.invoke('change_max_search_results', { maxSearchResults: 1000 }), null);
    assert.equal((await host.invoke('search', { kw: 'item' })).file_view.length, 350);
    const content = await host.invoke('search_content', { kw: 'alpha' });
    assert.equal(content.length, 50);
    assert.ok(content.every((row) => row.content_snippet?.includes('alpha')));
    const suggested = await host.invoke('suggest', { kw: 'item' });
    assert.equal(suggested.length, 20);
    for (const row of suggested) {
        assert.match(row.name, /^item-\d{3}\.txt$/);
        assert.deepEqual({ ...row, name: '' }, {
            abs_path: '', name: '', created_at: 0, mod_at: 0, size: 0, is_dir: false, content_snippet: null,
        });
    }

    assert.equal(await host.invoke('change_max_search_results', { maxSearchResults: 0 }), null);
    assert.deepEqual((await host.invoke('search', { kw: 'item' })).file_view, []);
    assert.equal(await host.invoke('change_max_search_results', { maxSearchResults: 100 }), null);
});

test('a keyword the parser rejects answers empty rows with its words', async () => {
    assert.equal(await host.invoke('__test_fail_parses', { count: 2 }), null);
    const result = await host.invoke('search', { kw: 'budget' });
    assert.deepEqual(result.file_view, []);
    assert.notEqual(result.tokenized, '');
    const paged = await page('budget');
    assert.deepEqual([paged.total, paged.rows], [0, []]);
    assert.notEqual(paged.tokenized, '');
    assert.ok((await page('budget')).total > 0);
});

test('after a task failed inside the settings lock, search answers the poisoned-lock error', async () => {
    await withHost({}, async (other) => {
        await other.call('__test_panic', { holdSettings: true });
        const poisoned = { ok: false, error: 'poisoned lock: another task failed inside' };
        assert.deepEqual(await other.call('search', { kw: 'x' }), poisoned);
        assert.deepEqual(await other.call('search_local_paginated', { kw: 'x', pageNo: 1, pageSize: 5 }), poisoned);
        assert.deepEqual(await other.invoke('suggest', { kw: 'x' }), []);
    });
});

test('a store that cannot be created is answered as an error by every search, at once', async () => {
    await withHost({ files: { vorlixcachedata: 'not a folder' } }, async (other) => {
        for (let round = 0; round < 2; ++round) {
            for (const [cmd, args] of [
                ['search', { kw: 'x' }],
                ['search_local_paginated', { kw: 'x', pageNo: 1, pageSize: 5 }],
                ['search_content', { kw: 'x' }],
                ['suggest', { kw: 'x' }],
            ]) {
                const reply = await other.call(cmd, args);
                assert.equal(reply.ok, false, cmd);
                assert.ok(reply.error.length > 0, cmd);
            }
        }
        assert.equal(await other.invoke('get_app_version', {}), '0.2.8');
    });
});
