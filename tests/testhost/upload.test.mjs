// The log upload as the settings page starts it, against a loopback receiver in this process.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { readdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './host.mjs';

// The parts of a multipart body in order: name, file name, content type and content.
function formParts(contentType, body) {
    const boundary = /boundary=("?)([^";]+)\1/.exec(contentType)[2];
    const text = body.toString('latin1');
    return text
        .split(`--${boundary}`)
        .slice(1, -1)
        .map((raw) => {
            const [head, ...rest] = raw.slice(2, -2).split('\r\n\r\n');
            return {
                name: /name="([^"]*)"/.exec(head)[1],
                fileName: /filename="([^"]*)"/.exec(head)?.[1],
                type: /Content-Type: (.*)/i.exec(head)?.[1],
                content: Buffer.from(rest.join('\r\n\r\n'), 'latin1'),
            };
        });
}

// Records each request; answers 200 at once, or holds the answer while `silent` is set.
class Receiver {
    constructor() {
        this.requests = [];
        this.waiting = [];
        this.silent = false;
        this.held = [];
        this.server = createServer((request, response) => {
            const chunks = [];
            request.on('data', (chunk) => chunks.push(chunk));
            request.on('end', () => {
                this.requests.push({
                    path: request.url,
                    parts: formParts(request.headers['content-type'], Buffer.concat(chunks)),
                });
                this.waiting.splice(0).forEach((resolve) => resolve());
                const answer = () => response.end('ok');
                if (this.silent) this.held.push(answer);
                else answer();
            });
        });
    }
    async start() {
        this.server.listen(0, '127.0.0.1');
        await once(this.server, 'listening');
        this.url = `http://127.0.0.1:${this.server.address().port}`;
    }
    nextRequest() {
        return new Promise((resolve) => this.waiting.push(resolve));
    }
    release() {
        this.silent = false;
        this.held.splice(0).forEach((answer) => answer());
    }
    stop() {
        this.release();
        this.server.closeAllConnections();
        this.server.close();
    }
}

let host;
let receiver;
before(async () => {
    receiver = new Receiver();
    await receiver.start();
    host = await startHost();
});
after(async () => {
    await host?.close();
    receiver?.stop();
});

async function today() {
    return path.basename(await host.invoke('get_current_log_file', {}), '.log');
}

async function archivesLeft() {
    return readdir(path.join(host.dataDir, 'temp_logs')).catch(() => []);
}

test('the day log goes to the server as a zip in a form, and no archive stays behind', async () => {
    const date = await today();
    const reply = await host.call('upload_logs', { username: 'ann', serverUrl: receiver.url });
    assert.deepEqual(reply, { ok: true, value: '日志上传成功' });
    const { path: requested, parts } = receiver.requests.at(-1);
    assert.equal(requested, '/logs/upload');
    assert.deepEqual(
        parts.map((p) => p.name),
        ['username', 'appVersion', 'platform', 'logFile'],
    );
    assert.equal(parts[0].content.toString(), 'ann');
    assert.equal(parts[2].content.toString(), 'linux');
    const file = parts[3];
    assert.ok([date, await today()].some((d) => file.fileName === `ann_${d}.zip`), file.fileName);
    assert.equal(file.type, 'application/zip');
    assert.equal(file.content.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
    assert.deepEqual(await archivesLeft(), []);
});

test('other commands are answered while an upload waits on a silent server', async () => {
    receiver.silent = true;
    const arrived = receiver.nextRequest();
    const upload = host.call('upload_logs', { username: 'ann', email: 'a@b.c', serverUrl: receiver.url });
    await arrived;
    assert.equal(typeof (await host.invoke('get_lang', {})), 'string');
    receiver.release();
    assert.deepEqual(await upload, { ok: true, value: '日志上传成功' });
    assert.deepEqual(
        receiver.requests.at(-1).parts.map((p) => p.name),
        ['username', 'appVersion', 'platform', 'email', 'logFile'],
    );
});

test('an address that would carry the log in clear text is refused before anything is made', async () => {
    const before = await archivesLeft();
    assert.deepEqual(await host.call('upload_logs', { username: 'ann', serverUrl: 'http://example.com' }), {
        ok: false,
        error: '上传请求失败: only https addresses are accepted',
    });
    assert.deepEqual(await archivesLeft(), before);
});
