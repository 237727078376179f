// The updater plug-in as the pages call it, against a loopback HTTPS release server: the
// check's record and handle, the signature check before anything is written, and the install
// into a program of the test's own.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './host.mjs';
import { ReleaseServer } from './releases.mjs';

const OLD_PROGRAM = '#!/bin/sh\necho vorlix 0.2.8\n';

let work;
let releases;
let target;
let host;

before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vorlix-updater-'));
    releases = new ReleaseServer(work);
    await releases.start();
    target = path.join(work, 'app', 'vorlix');
    await mkdir(path.dirname(target));
    await writeFile(target, OLD_PROGRAM);
    await chmod(target, 0o750);
    host = await startHost({ args: releases.hostArgs(target) });
});
after(async () => {
    await host?.close();
    releases?.stop();
    if (work) await rm(work, { recursive: true, force: true });
});

test('no update is null, whether the server answers 204 or offers the running version', async () => {
    for (const offer of [null, '0.2.8', '0.2.7']) {
        releases.offer = offer;
        assert.deepEqual(await host.call('plugin:updater|check', {}), { ok: true, value: null }, String(offer));
    }
});

test('a newer release is offered with a handle that installs it once', async () => {
    releases.offer = '0.2.9';
    const { value: update } = await host.call('plugin:updater|check', {});
    assert.deepEqual(
        { ...update, rid: typeof update.rid },
        { rid: 'number', currentVersion: '0.2.8', version: '0.2.9', date: '2026-12-20T10:00:00Z', body: 'fixes' },
    );
    assert.deepEqual(await host.call('plugin:updater|download_and_install', { rid: update.rid }), { ok: true, value: null });
    assert.deepEqual(await readFile(target), releases.package);
    const { mode } = await stat(target);
    assert.equal(mode & 0o777, 0o750);
    const again = await host.call('plugin:updater|download_and_install', { rid: update.rid });
    assert.equal(again.ok, false);
    await writeFile(target, OLD_PROGRAM);
});

test('a package that does not match its signature is refused and nothing is written', async () => {
    releases.offer = '0.2.9';
    releases.signed = Buffer.from('some other package');
    try {
        const { value: update } = await host.call('plugin:updater|check', {});
        const reply = await host.call('plugin:updater|download_and_install', { rid: update.rid });
        assert.deepEqual(reply, { ok: false, error: 'the signature does not match the update' });
        assert.equal(await readFile(target, 'utf8'), OLD_PROGRAM);
    } finally {
        releases.signed = releases.package;
    }
});

test('a handle the check never gave and a missing handle are refused', async () => {
    assert.equal((await host.call('plugin:updater|download_and_install', { rid: 987654 })).ok, false);
    const missing = await host.call('plugin:updater|download_and_install', {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /rid/);
    assert.equal(await readFile(target, 'utf8'), OLD_PROGRAM);
});

test('a manifest server that cannot be reached is an error reply', async () => {
    const other = await startHost({ args: ['--update-endpoint', 'https://127.0.0.1:1/latest.json'] });
    try {
        const reply = await other.call('plugin:updater|check', {});
        assert.equal(reply.ok, false);
        assert.match(reply.error, /^request to https:\/\/127\.0\.0\.1:1\/latest\.json failed/);
        const insecure = await startHost({ args: ['--update-endpoint', 'http://127.0.0.1:1/latest.json'] });
        try {
            assert.deepEqual(await insecure.call('plugin:updater|check', {}), {
                ok: false,
                error: 'The configured updater endpoint must use a secure protocol like `https`.',
            });
        } finally {
            await insecure.close();
        }
    } finally {
        await other.close();
    }
});
