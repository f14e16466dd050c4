// A stand-in for `tavik serve` for the page's own test, on 127.0.0.1 at a
// free port: it serves the embedded page files (web_assets.tsv, written by
// the build, says which file is which URL path) with the headers the real
// server sends, and speaks the /tty protocol: binary messages out are screen
// bytes, binary messages in are keys, text messages in are JSON sizes. Each
// connection is handed to the test, which can write to it, read what came
// and close it with any code.

import { EventEmitter } from 'node:events';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

import { requireInstalled } from './browser.mjs';

// What the page needs: scripts, styles, connections and everything else from
// the server itself; inline style only for xterm.js, which sizes and colours
// its rows with style elements and attributes.
export const kPageCsp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
    "connect-src 'self'; img-src 'self'; object-src 'none'; base-uri 'none'; " +
    "frame-ancestors 'none'; form-action 'none'";

export const kMaxMessageBytes = 4096;

// URL path -> { type, body } from the build's manifest.
export function loadAssets(manifest = process.env.TAVIK_WEB_ASSET_MANIFEST) {
  if (!manifest) throw new Error('set TAVIK_WEB_ASSET_MANIFEST to the build\'s web/web_assets.tsv');
  const assets = new Map();
  for (const line of readFileSync(manifest, 'utf8').split('\n')) {
    if (line === '') continue;
    const [path, type, file] = line.split('\t');
    assets.set(path, { type, body: readFileSync(file) });
  }
  return assets;
}

function waitUntil(holds, what, timeout, changed) {
  return new Promise((resolve, reject) => {
    const check = () => {
      const value = holds();
      if (value === undefined || value === false) return false;
      clearTimeout(timer);
      changed.off('change', check);
      resolve(value);
      return true;
    };
    const timer = setTimeout(() => {
      changed.off('change', check);
      reject(new Error(`timed out after ${timeout} ms waiting for ${what}`));
    }, timeout);
    changed.on('change', check);
    check();
  });
}

// One WebSocket client. messages: every message in order as
// { binary, data: Buffer }; sizes: the parsed text messages; keys: the
// binary messages' bytes joined.
class Connection {
  constructor(ws) {
    this.ws = ws;
    this.messages = [];
    this.closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
    this.changed = new EventEmitter();
    ws.on('message', (data, binary) => {
      this.messages.push({ binary, data: Buffer.from(data) });
      this.changed.emit('change');
    });
  }

  get sizes() {
    return this.messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data.toString('utf8')));
  }

  get keys() {
    return Buffer.concat(this.messages.filter((m) => m.binary).map((m) => m.data));
  }

  // Resolves with the first message, or the first after `after` messages.
  nextMessage(after = 0, { timeout = 10_000 } = {}) {
    return waitUntil(() => this.messages[after], `message ${after + 1}`, timeout, this.changed);
  }

  // Resolves with the key bytes once at least `count` of them came.
  waitForKeys(count, { timeout = 10_000 } = {}) {
    return waitUntil(() => (this.keys.length >= count ? this.keys : undefined),
                     `${count} key bytes`, timeout, this.changed);
  }

  // Resolves with the first size message that `holds`.
  waitForSize(holds, { timeout = 10_000 } = {}) {
    return waitUntil(() => this.sizes.find(holds), 'a size message', timeout, this.changed);
  }

  send(bytes) {
    this.ws.send(Buffer.from(bytes), { binary: true });
  }

  close(code) {
    this.ws.close(code);
  }

  // Drops the TCP connection without a closing handshake.
  drop() {
    this.ws.terminate();
  }
}

// Starts the server. With `echo`, keys made only of printable bytes go back
// as screen bytes, as a line editor would show them.
export async function startFakeServer({ assets = loadAssets(), echo = true } = {}) {
  const { WebSocketServer } = requireInstalled('ws');
  const pending = [];
  const waiting = [];
  const sockets = new Set();

  const http = createServer((request, response) => {
    const asset = assets.get(new URL(request.url, 'http://localhost').pathname);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
    } else if (!asset) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found\n');
    } else {
      response.writeHead(200, {
        'Content-Type': asset.type,
        'Content-Length': asset.body.length,
        'Content-Security-Policy': kPageCsp,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : asset.body);
    }
  });
  http.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: kMaxMessageBytes });
  // While held, upgrades wait unanswered (the page stays "Connecting.").
  let held = null;
  const upgrade = (request, socket, head) => {
    if (held !== null) {
      held.push([request, socket, head]);
      return;
    }
    const ownOrigin = `http://${request.headers.host}`;
    if (request.url !== '/tty' || request.headers.origin !== ownOrigin) {
      socket.end(`HTTP/1.1 ${request.url !== '/tty' ? '404 Not Found' : '403 Forbidden'}\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(request, socket, head, (ws) => {
      const connection = new Connection(ws);
      ws.on('message', (data, binary) => {
        const printable = binary && [...data].every((byte) => byte >= 0x20 && byte !== 0x7f);
        if (echo && printable) connection.send(data);
      });
      const waiter = waiting.shift();
      if (waiter) waiter(connection);
      else pending.push(connection);
    });
  };
  http.on('upgrade', upgrade);

  await new Promise((resolve, reject) => {
    http.once('error', reject);
    http.listen(0, '127.0.0.1', resolve);
  });
  const { port } = http.address();

  return {
    url: `http://127.0.0.1:${port}/`,
    holdUpgrades() {
      held ??= [];
    },
    releaseUpgrades() {
      const waiting = held ?? [];
      held = null;
      for (const args of waiting) upgrade(...args);
    },
    // The next client to connect (or one that connected and was not taken).
    nextConnection({ timeout = 10_000 } = {}) {
      if (pending.length > 0) return Promise.resolve(pending.shift());
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(take), 1);
          reject(new Error(`no WebSocket connection within ${timeout} ms`));
        }, timeout);
        const take = (connection) => {
          clearTimeout(timer);
          resolve(connection);
        };
        waiting.push(take);
      });
    },
    async close() {
      for (const client of wss.clients) client.terminate();
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => http.close(resolve));
    },
  };
}
