// The settings commands against a real preference.json in a temporary HOME.
import assert from 'node:assert/strict';
import { mkdir, rm, stat } from 'node:fs/promises';
import { describe, test } from 'node:test';

import { withHost } from './host.mjs';

// The file as the program writes it: two spaces per level, keys in the record's order.
const fileText = (setting) => JSON.stringify(setting, null, 2);

function settingWith(overrides = {}) {
    return {
        theme: 0,
        lang: 'en',
        exclude_index_path: ['node_modules/'],
        ext: {},
        max_search_results: 100,
        max_read_content_file_size: 262144,
        index_file_content: true,
        server_url: 'https://example.test',
        ...overrides,
    };
}

const seeded = (setting) => ({ files: { 'preference.json': fileText(setting) } });

test('names are matched exactly and extra keys are ignored', async () => {
    await withHost({}, async (host) => {
        for (const cmd of ['Get_lang', 'get_lang ']) {
            assert.deepEqual(await host.call(cmd, {}), { ok: false, error: `unknown command: ${cmd}` });
        }
        assert.equal(await host.invoke('get_lang', {}), 'en');
        assert.equal(await host.invoke('get_lang', { x: 1 }), 'en');
        assert.deepEqual(await host.callRaw('change_theme', new Uint8Array([1])), {
            ok: false,
            error: 'argument `theme` of `change_theme`: expected a JSON object of arguments, found raw bytes',
        });
    });
});

test('change_theme keeps 255 and refuses what is not a small count', async () => {
    await withHost({}, async (host) => {
        assert.equal(await host.invoke('change_theme', { theme: 255 }), null);
        assert.equal(await host.invoke('get_theme', {}), 255);
        const stored = await host.readPreference();
        assert.equal(JSON.parse(stored).theme, 255);
        const refused = [
            ['256', 'expected an integer from 0 to 255, found 256'],
            ['-1', 'expected an integer from 0 to 255, found -1'],
            ['1.5', 'expected an integer from 0 to 255, found 1.5'],
            ['1e2', 'expected an integer from 0 to 255, found 100.0'],
            ['"1"', 'expected an integer from 0 to 255, found a string'],
            ['null', 'missing required key'],
        ];
        for (const [value, problem] of refused) {
            assert.deepEqual(
                await host.callText(`{"cmd":"change_theme","args":{"theme":${value}}}`),
                { ok: false, error: `argument \`theme\` of \`change_theme\`: ${problem}` },
                value,
            );
        }
        assert.deepEqual(await host.call('change_theme', {}), {
            ok: false,
            error: 'argument `theme` of `change_theme`: missing required key',
        });
        assert.equal(await host.readPreference(), stored);
        assert.equal(await host.invoke('get_theme', {}), 255);
        assert.deepEqual(await host.call('log_from_frontend', {}), {
            ok: false,
            error: 'argument `level` of `log_from_frontend`: missing required key',
        });
    });
});

test('exclusion paths: the root and duplicates are refused, a trailing slash makes a new entry', async () => {
    await withHost(seeded(settingWith({ exclude_index_path: ['a/', 'x', 'a/'] })), async (host) => {
        assert.deepEqual(await host.invoke('get_exclude_paths', {}), ['a/', 'x', 'a/']);
        const before = await stat(host.preferencePath);
        assert.equal(await host.invoke('add_exclude_path', { path: '/' }), 1);
        assert.equal(await host.invoke('add_exclude_path', { path: 'x' }), 1);
        const after = await stat(host.preferencePath);
        // Saving replaces the file, so an untouched file keeps its inode.
        assert.equal(after.ino, before.ino);
        assert.equal(after.mtimeMs, before.mtimeMs);

        assert.equal(await host.invoke('add_exclude_path', { path: 'dir' }), 0);
        assert.equal(await host.invoke('add_exclude_path', { path: 'dir/' }), 0);
        assert.equal(await host.invoke('add_exclude_path', { path: '//' }), 0);
        assert.equal(await host.invoke('remove_exclude_path', { path: 'a/' }), null);
        assert.deepEqual(await host.invoke('get_exclude_paths', {}), ['x', 'dir', 'dir/', '//']);
        assert.equal(
            await host.readPreference(),
            fileText(settingWith({ exclude_index_path: ['x', 'dir', 'dir/', '//'] })),
        );

        const unchanged = await stat(host.preferencePath);
        assert.equal(await host.invoke('remove_exclude_path', { path: 'absent' }), null);
        assert.notEqual((await stat(host.preferencePath)).ino, unchanged.ino);
    });
});

test('an empty exclusion list is answered and written as []', async () => {
    await withHost(seeded(settingWith({ exclude_index_path: ['only'] })), async (host) => {
        assert.equal(await host.invoke('remove_exclude_path', { path: 'only' }), null);
        assert.deepEqual(await host.invoke('get_exclude_paths', {}), []);
        assert.equal(await host.readPreference(), fileText(settingWith({ exclude_index_path: [] })));
    });
});

describe('get_auto_update reads the stored text', () => {
    const cases = [
        ['1', true],
        ['+1', true],
        ['001', true],
        ['0', false],
        ['2', false],
        ['256', false],
        ['+', false],
        [' 1', false],
        ['1 ', false],
        ['-1', false],
        ['', false],
        [undefined, false],
    ];
    for (const [text, on] of cases) {
        test(`${JSON.stringify(text)} is ${on}`, async () => {
            const ext = text === undefined ? {} : { auto_update: text };
            await withHost(seeded(settingWith({ ext })), async (host) => {
                assert.equal(await host.invoke('get_auto_update', {}), on);
            });
        });
    }
});

test('set_auto_update writes "1" or "0" and keeps the other extra values', async () => {
    await withHost(seeded(settingWith({ ext: { zz: 'kept', a: 'too' } })), async (host) => {
        assert.equal(await host.invoke('set_auto_update', { enabled: true }), null);
        assert.equal(await host.invoke('get_auto_update', {}), true);
        assert.deepEqual(JSON.parse(await host.readPreference()).ext, { a: 'too', auto_update: '1', zz: 'kept' });
        assert.equal(await host.invoke('set_auto_update', { enabled: false }), null);
        assert.equal(await host.invoke('get_auto_update', {}), false);
        assert.deepEqual(JSON.parse(await host.readPreference()).ext, { a: 'too', auto_update: '0', zz: 'kept' });
    });
});

test('after each setter the file holds exactly the changed record', async () => {
    await withHost({}, async (host) => {
        // The defaults, written at first use.
        assert.equal(await host.invoke('get_theme', {}), 0);
        const expected = JSON.parse(await host.readPreference());
        const steps = [
            ['change_theme', { theme: 7 }, 'get_theme', (s) => (s.theme = 7), 7],
            ['change_lang', { lang: '中文' }, 'get_lang', (s) => (s.lang = '中文'), '中文'],
            ['change_server_url', { serverUrl: '' }, 'get_server_url', (s) => (s.server_url = ''), ''],
            ['change_max_search_results', { maxSearchResults: 0 }, 'get_max_search_results', (s) => (s.max_search_results = 0), 0],
            ['change_index_file_content', { indexFileContent: false }, 'get_index_file_content', (s) => (s.index_file_content = false), false],
            [
                'change_max_read_content_file_size',
                { maxReadContentFileSize: 9007199254740991 },
                'get_max_read_content_file_size',
                (s) => (s.max_read_content_file_size = 9007199254740991),
                9007199254740991,
            ],
            ['set_auto_update', { enabled: true }, 'get_auto_update', (s) => (s.ext.auto_update = '1'), true],
            ['change_theme', { theme: 7 }, 'get_theme', () => {}, 7],
        ];
        for (const [setter, args, getter, change, value] of steps) {
            const before = await stat(host.preferencePath);
            assert.equal(await host.invoke(setter, args), null, setter);
            change(expected);
            assert.equal(await host.readPreference(), fileText(expected), setter);
            assert.deepEqual(await host.invoke(getter, {}), value, getter);
            // Written on every call, also when nothing changed.
            assert.notEqual((await stat(host.preferencePath)).ino, before.ino, setter);
        }
    });
});

test('twenty overlapping setters all end in the file', async () => {
    await withHost({}, async (host) => {
        const defaults = await host.invoke('get_exclude_paths', {});
        const added = Array.from({ length: 20 }, (_, i) => `folder${i}/`);
        const replies = await Promise.all([
            ...added.map((path) => host.invoke('add_exclude_path', { path })),
            host.invoke('change_theme', { theme: 9 }),
        ]);
        assert.deepEqual(replies, [...added.map(() => 0), null]);
        const stored = JSON.parse(await host.readPreference());
        assert.equal(stored.theme, 9);
        assert.deepEqual(stored.exclude_index_path.slice(0, defaults.length), defaults);
        assert.deepEqual(stored.exclude_index_path.slice(defaults.length).sort(), [...added].sort());
    });
});

test('a save that fails is answered as an error and the value stays for this run', async () => {
    await withHost({}, async (host) => {
        assert.equal(await host.invoke('get_theme', {}), 0);
        await rm(host.preferencePath);
        await mkdir(host.preferencePath);
        const reply = await host.call('change_theme', { theme: 4 });
        assert.equal(reply.ok, false);
        assert.match(reply.error, /^failed to save settings: .+/);
        const refused = await host.call('add_exclude_path', { path: 'new/' });
        assert.match(refused.error, /^failed to save settings: /);
        assert.equal(await host.invoke('get_theme', {}), 4);
        // The pattern is not kept, so adding it again once saving works is not a duplicate.
        assert.ok(!(await host.invoke('get_exclude_paths', {})).includes('new/'));
        await rm(host.preferencePath, { recursive: true });
        assert.equal(await host.invoke('add_exclude_path', { path: 'new/' }), 0);
        const stored = JSON.parse(await host.readPreference());
        assert.equal(stored.theme, 4);
        assert.ok(stored.exclude_index_path.includes('new/'));
    });
});

test('after a task failed inside the settings lock, settings commands refuse and change nothing', async () => {
    await withHost({}, async (host) => {
        assert.equal(await host.invoke('change_theme', { theme: 3 }), null);
        const stored = await host.readPreference();
        const failed = await host.call('__test_panic', { holdSettings: true });
        assert.match(failed.error, /^internal error: /);
        const poisoned = { ok: false, error: 'poisoned lock: another task failed inside' };
        for (const [cmd, args] of [
            ['get_theme', {}],
            ['get_lang', {}],
            ['change_theme', { theme: 5 }],
            ['add_exclude_path', { path: 'new/' }],
            ['remove_exclude_path', { path: 'node_modules/' }],
            ['get_auto_update', {}],
        ]) {
            assert.deepEqual(await host.call(cmd, args), poisoned, cmd);
        }
        // Refusing the root needs no lock.
        assert.equal(await host.invoke('add_exclude_path', { path: '/' }), 1);
        assert.equal(await host.invoke('get_app_version', {}), '0.2.8');
        assert.equal(await host.readPreference(), stored);
    });
});
