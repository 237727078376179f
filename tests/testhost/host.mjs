// Starts vorlix-testhost (the path in VORLIX_TESTHOST) with a temporary HOME and calls its
// commands the way the pages do. Every wait is bounded.
import { spawn } from 'node:child_process';
import net from 'node:net';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

const READY_TIMEOUT_MS = 10_000;
const EXIT_TIMEOUT_MS = 10_000;

// A socket that holds `port` on 127.0.0.1 until closed.
export async function holdPort(port) {
    const server = net.createServer();
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', resolve);
    });
    return { close: () => new Promise((resolve) => server.close(resolve)) };
}

function withTimeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export class Host {
    constructor(child, ready, stdoutLines, stderrLines) {
        this.child = child;
        this.port = ready.port;
        this.token = ready.token;
        this.home = ready.home;
        this.base = `http://127.0.0.1:${ready.port}`;
        // Everything the host printed, its logging included.
        this.stdoutLines = stdoutLines;
        this.stderrLines = stderrLines;
        this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    }

    get dataDir() {
        return path.join(this.home, 'Library', 'Application Support', 'com.vorlix');
    }

    get preferencePath() {
        return path.join(this.dataDir, 'preference.json');
    }

    readPreference() {
        return readFile(this.preferencePath, 'utf8');
    }

    async request(method, route, body, headers = {}) {
        const response = await fetch(this.base + route, {
            method,
            headers: { 'X-Vorlix-Token': this.token, ...headers },
            body,
        });
        const text = await response.text();
        return { status: response.status, body: text ? JSON.parse(text) : null };
    }

    // The bridge's answer to a call: {ok: true, value} or {ok: false, error}.
    call(cmd, args) {
        return this.callText(JSON.stringify({ cmd, args }));
    }

    // A call whose body is given as JSON text, for numbers that JSON.stringify cannot write
    // (1.0, 1e2).
    async callText(body) {
        const { status, body: reply } = await this.request('POST', '/__ipc', body, {
            'Content-Type': 'application/json',
        });
        if (status !== 200) {
            throw new Error(`/__ipc answered ${status}: ${JSON.stringify(reply)}`);
        }
        return reply;
    }

    // A call whose payload is raw bytes instead of a JSON object.
    async callRaw(cmd, bytes) {
        const { body } = await this.request('POST', '/__ipc', bytes, {
            'Content-Type': 'application/octet-stream',
            'Vorlix-Cmd': cmd,
        });
        return body;
    }

    // The reply value; a failed call throws its error text, as the pages' promise rejects.
    async invoke(cmd, args) {
        const reply = await this.call(cmd, args);
        if (!reply.ok) {
            throw new Error(reply.error);
        }
        return reply.value;
    }

    async get(route) {
        const { status, body } = await this.request('GET', route);
        if (status !== 200) {
            throw new Error(`${route} answered ${status}`);
        }
        return body;
    }

    // Every call the bridge received: [{cmd, args, at_ms}].
    calls() {
        return this.get('/__test/calls');
    }

    emit(event, payload) {
        return this.request('POST', '/__test/emit', JSON.stringify({ event, payload }));
    }

    // A POST of a JSON body to a test route; answers the decoded reply.
    async post(route, body) {
        const { status, body: reply } = await this.request('POST', route, JSON.stringify(body ?? {}), {
            'Content-Type': 'application/json',
        });
        if (status !== 200) {
            throw new Error(`${route} answered ${status}: ${JSON.stringify(reply)}`);
        }
        return reply;
    }

    lastArgs(cmd) {
        return this.get(`/__test/last_args?cmd=${encodeURIComponent(cmd)}`);
    }

    // An open event stream; resolves once the host has subscribed it.
    async events() {
        const controller = new AbortController();
        const response = await fetch(`${this.base}/__events?token=${this.token}`, {
            signal: controller.signal,
        });
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        const stream = new EventStream(reader, controller);
        await withTimeout(stream.subscribed, READY_TIMEOUT_MS, 'event stream subscription');
        return stream;
    }

    // Closes the host's standard input, which stops it; kills it if it does not stop.
    async close() {
        this.child.stdin.end();
        try {
            return await withTimeout(this.exited, EXIT_TIMEOUT_MS, 'host exit');
        } catch (error) {
            this.child.kill('SIGKILL');
            throw error;
        } finally {
            await rm(this.home, { recursive: true, force: true });
        }
    }
}

class EventStream {
    constructor(reader, controller) {
        this.reader = reader;
        this.controller = controller;
        this.buffer = '';
        this.queue = [];
        this.waiters = [];
        this.subscribed = new Promise((resolve) => (this.onSubscribed = resolve));
        this.pump();
    }

    async pump() {
        try {
            for (;;) {
                const { value, done } = await this.reader.read();
                if (done) {
                    return;
                }
                this.buffer += value;
                let end;
                while ((end = this.buffer.indexOf('\n\n')) >= 0) {
                    this.frame(this.buffer.slice(0, end));
                    this.buffer = this.buffer.slice(end + 2);
                }
            }
        } catch {
            // Aborted by close().
        }
    }

    frame(text) {
        if (text.startsWith(': subscribed')) {
            this.onSubscribed();
            return;
        }
        const event = {};
        for (const line of text.split('\n')) {
            if (line.startsWith('event: ')) event.event = line.slice(7);
            if (line.startsWith('data: ')) event.data = JSON.parse(line.slice(6));
        }
        const waiter = this.waiters.shift();
        if (waiter) waiter(event);
        else this.queue.push(event);
    }

    next(timeoutMs = 10_000) {
        if (this.queue.length > 0) {
            return Promise.resolve(this.queue.shift());
        }
        return withTimeout(new Promise((resolve) => this.waiters.push(resolve)), timeoutMs, 'event');
    }

    close() {
        this.controller.abort();
    }
}

// Starts a host. `files` maps paths relative to the data folder to contents written before
// the start (a settings file, say); `args` are further options of the host (--fake-walk N);
// `launchArgs` is the command line the program was launched with, after its own name.
export async function startHost({ files = {}, args = [], launchArgs = [] } = {}) {
    const executable = process.env.VORLIX_TESTHOST;
    if (!executable) {
        throw new Error('VORLIX_TESTHOST must name the vorlix-testhost program');
    }
    const home = await mkdtemp(path.join(tmpdir(), 'vorlix-home-'));
    const dataDir = path.join(home, 'Library', 'Application Support', 'com.vorlix');
    for (const [relative, content] of Object.entries(files)) {
        await mkdir(path.dirname(path.join(dataDir, relative)), { recursive: true });
        await writeFile(path.join(dataDir, relative), content);
    }
    const child = spawn(executable, ['--home', home, ...args, '--', ...launchArgs], {
        stdio: ['pipe', 'pipe', 'pipe'],
    });
    // A host that ended by itself (the tray's Quit) has no reader left on its input.
    child.stdin.on('error', () => {});
    const stdoutLines = [];
    const stderrLines = [];
    createInterface({ input: child.stderr }).on('line', (line) => stderrLines.push(line));
    // Keep reading: a host whose output pipe fills stops in the middle of a log write.
    const lines = createInterface({ input: child.stdout });
    const ready = new Promise((resolve, reject) => {
        lines.on('line', (line) => {
            stdoutLines.push(line);
            if (line.startsWith('{"port"')) {
                resolve(JSON.parse(line));
            }
        });
        child.once('exit', (code) =>
            reject(new Error(`host exited with ${code} before serving: ${stderrLines.join('\n')}`)),
        );
        child.once('error', reject);
    });
    const info = await withTimeout(ready, READY_TIMEOUT_MS, 'host start');
    return new Host(child, info, stdoutLines, stderrLines);
}

// Runs `body` with a started host, closing it whatever the body does.
export async function withHost(options, body) {
    const host = await startHost(options);
    try {
        await body(host);
    } finally {
        await host.close();
    }
}

// Polls `probe` every 50 ms until it answers something other than null or undefined, and
// answers that; fails after `ms`.
export async function waitFor(probe, what, ms = 30_000) {
    const deadline = Date.now() + ms;
    for (;;) {
        const value = await probe();
        if (value !== null && value !== undefined) {
            return value;
        }
        if (Date.now() > deadline) {
            throw new Error(`timed out after ${ms} ms waiting for ${what}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}
