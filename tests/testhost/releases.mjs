// A loopback HTTPS release server for the updater: a CA and a certificate for 127.0.0.1 made
// with openssl, a minisign key made here, the manifest at /latest.json and the package at
// /vorlix.bin, signed with that key.
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { once } from 'node:events';
import { readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import path from 'node:path';

// Starts `server` on a free loopback port; answers its address.
export async function listenOnLoopback(server, scheme) {
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    return `${scheme}://127.0.0.1:${server.address().port}`;
}

export function stopServer(server) {
    server.closeAllConnections();
    server.close();
}

// The public-key file (base64, as the updater takes it) and a signer of packages.
function minisignKey() {
    const { publicKey, privateKey } = generateKeyPairSync('ed25519');
    const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
    const id = randomBytes(8);
    const line = (...parts) => Buffer.concat(parts).toString('base64');
    const keyFile = `untrusted comment: minisign public key\n${line(Buffer.from('Ed'), id, raw)}\n`;
    return {
        publicKey: Buffer.from(keyFile).toString('base64'),
        signature(data) {
            const detached = sign(null, data, privateKey);
            const comment = 'timestamp:1766800000\tfile:vorlix.bin';
            const global = sign(null, Buffer.concat([detached, Buffer.from(comment)]), privateKey);
            const file =
                'untrusted comment: signature from minisign secret key\n' +
                `${line(Buffer.from('Ed'), id, detached)}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
            return Buffer.from(file).toString('base64');
        },
    };
}

async function certificates(dir) {
    const run = (args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    run(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1', '-subj', '/CN=vorlix-test-ca']);
    run(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1']);
    await writeFile(path.join(dir, 'san.ext'), 'subjectAltName=IP:127.0.0.1\n');
    run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
        '-out', 'server.pem', '-days', '1', '-extfile', 'san.ext']);
}

// `offer` is the version the manifest names, or null for 204; `signed` is what the signature
// covers (the package unless a test swaps it).
export class ReleaseServer {
    constructor(dir) {
        this.dir = dir;
        this.key = minisignKey();
        this.offer = null;
        this.package = Buffer.from('#!/bin/sh\necho vorlix 0.2.9\n');
        this.signed = this.package;
        this.downloads = 0;
    }

    async start() {
        await certificates(this.dir);
        const tls = {
            key: await readFile(path.join(this.dir, 'server.key')),
            cert: await readFile(path.join(this.dir, 'server.pem')),
        };
        this.server = createServer(tls, (request, response) => {
            if (request.url === '/latest.json') {
                if (this.offer === null) {
                    response.writeHead(204).end();
                    return;
                }
                response.setHeader('Content-Type', 'application/json');
                const entry = { url: `${this.url}/vorlix.bin`, signature: this.key.signature(this.signed) };
                response.end(
                    JSON.stringify({
                        version: this.offer,
                        notes: 'fixes',
                        pub_date: '2026-12-20T10:00:00Z',
                        platforms: { 'linux-x86_64': entry },
                    }),
                );
            } else if (request.url === '/vorlix.bin') {
                this.downloads += 1;
                response.end(this.package);
            } else {
                response.writeHead(404).end();
            }
        });
        this.url = await listenOnLoopback(this.server, 'https');
    }

    // The test host's options that point its updater here and install into `target`.
    hostArgs(target) {
        return [
            '--update-endpoint', `${this.url}/latest.json`,
            '--update-key', this.key.publicKey,
            '--update-ca', path.join(this.dir, 'ca.pem'),
            '--update-target', target,
        ];
    }

    stop() {
        if (this.server) stopServer(this.server);
    }
}
