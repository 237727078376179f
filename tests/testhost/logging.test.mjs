// The pages' records in the program's log, and the name of the day's file.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './host.mjs';

let host;
before(async () => {
    host = await startHost();
});
after(async () => {
    await host?.close();
});

const localDate = (date) =>
    `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

async function logLines() {
    const file = await host.invoke('get_current_log_file', {});
    return (await readFile(file, 'utf8')).split('\n');
}

test('get_current_log_file names the file of the local day', async () => {
    const before = localDate(new Date());
    const file = await host.invoke('get_current_log_file', {});
    const after = localDate(new Date());
    assert.ok(
        [before, after].some((day) => file === path.join(host.dataDir, 'log', `${day}.log`)),
        file,
    );
    // Start-up wrote its Error record there.
    assert.ok((await readFile(file, 'utf8')).includes(' - ERROR - vorlix::utils - '));
});

test('page records are written at their level under frontend, below Warn they are dropped', async () => {
    const cases = [
        ['WARN', 'warned from the page', true],
        ['error', 'failed in the page', true],
        ['Warning', 'not a level of its own', false],
        ['info', 'informed from the page', false],
        ['', 'no level at all', false],
    ];
    for (const [level, message] of cases) {
        assert.equal(await host.invoke('log_from_frontend', { level, message }), null);
    }
    const lines = await logLines();
    for (const [level, message, written] of cases) {
        const line = lines.find((l) => l.endsWith(` - frontend - ${message}`));
        assert.equal(Boolean(line), written, message);
        if (written) {
            assert.match(line, new RegExp(` - ${level.toUpperCase()} - frontend - `));
        }
    }
});

test('a line break in a page message cannot start a log line', async () => {
    await host.invoke('log_from_frontend', { level: 'warn', message: 'a\nERROR - x\r\nb' });
    const lines = await logLines();
    assert.ok(lines.some((l) => l.endsWith(' - WARN - frontend - a\\nERROR - x\\r\\nb')));
    assert.ok(!lines.some((l) => l.startsWith('ERROR - x')));
});
