// `tavik serve --tls-cert --tls-key` end to end on 127.0.0.1, with throwaway
// certificates made by the openssl command: TLS 1.2 and 1.3 only,
// Strict-Transport-Security on every answer, a conversation over wss that
// lives through SIGHUP reloads (a new pair is served to new connections; a
// broken one keeps the pair in use and says so on stderr), SIGHUP does not
// stop the server, and the page in headless Chromium connects over wss by
// itself.
//
// Environment (tests/web/CMakeLists.txt sets it): TAVIK_NODE_MODULES,
// TAVIK_SERVE, TAVIK_INIT.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import tls from 'node:tls';

import * as tab from './browser.mjs';
import { startServer } from './serve_process.mjs';

const kTimeout = 20_000;
setTimeout(() => {
  console.error('serve TLS test: gave up after 150 s');
  process.exit(1);
}, 150_000).unref();

const WebSocket = tab.requireInstalled('ws');
const work = mkdtempSync(join(tmpdir(), 'tavik-serve-tls-'));
const certFile = join(work, 'cert.pem');
const keyFile = join(work, 'key.pem');
let server;
let stderr = '';
let port;

// A new self-signed pair for 127.0.0.1 in cert.pem and key.pem; its PEM.
function makeCertificate() {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                           '-nodes', '-keyout', keyFile, '-out', certFile, '-days', '2',
                           '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
               { stdio: 'ignore' });
  return readFileSync(certFile, 'utf8');
}

// A GET over a new connection that trusts `ca` only: { status, headers,
// fingerprint, protocol }.
function get(path, ca, options = {}) {
  return new Promise((resolve, reject) => {
    const request = https.get({ host: '127.0.0.1', port, path, ca, agent: false, timeout: kTimeout,
                                ...options }, (response) => {
      const socket = response.socket;
      const result = { status: response.statusCode, headers: response.headers,
                       fingerprint: socket.getPeerCertificate().fingerprint256,
                       protocol: socket.getProtocol() };
      response.resume();
      response.on('end', () => resolve(result));
    });
    request.on('error', reject);
    request.on('timeout', () => request.destroy(new Error('timed out')));
  });
}

function fingerprintOf(pem) {
  return new X509Certificate(pem).fingerprint256;
}

// Resolves once `holds(stderr)` does.
async function waitForStderr(holds) {
  const deadline = Date.now() + kTimeout;
  while (!holds(stderr)) {
    if (Date.now() > deadline) throw new Error(`stderr did not come: "${stderr}"`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// One conversation over wss: the screen bytes joined, and a wait for text.
function openConversation(ca) {
  const socket = new WebSocket(`wss://127.0.0.1:${port}/tty`,
                               { ca, origin: `https://127.0.0.1:${port}` });
  const conversation = { socket, text: '', closed: null };
  socket.on('message', (data) => { conversation.text += Buffer.from(data).toString('latin1'); });
  conversation.closed = new Promise((resolve) => socket.on('close', (code) => resolve(code)));
  conversation.waitFor = async (wanted, count = 1) => {
    const deadline = Date.now() + kTimeout;
    while (conversation.text.split(wanted).length - 1 < count) {
      if (Date.now() > deadline) throw new Error(`no "${wanted}" in "${conversation.text}"`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  return new Promise((resolve, reject) => {
    socket.on('open', () => {
      socket.send(JSON.stringify({ cols: 80, rows: 25 }));
      resolve(conversation);
    });
    socket.on('error', reject);
  });
}

let firstPem;

before(async () => {
  const dataDir = join(work, 'memory');
  execFileSync(process.env.TAVIK_INIT, [dataDir], { stdio: 'ignore' });
  firstPem = makeCertificate();
  const started = await startServer(
    dataDir, ['--seed', '3', '--tls-cert', certFile, '--tls-key', keyFile], kTimeout, 'pipe');
  server = started.child;
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  const { url } = started;
  assert.match(url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  port = Number(new URL(url).port);
});

after(() => {
  server?.kill('SIGKILL');
  rmSync(work, { recursive: true, force: true });
});

test('TLS 1.2 and 1.3 only, and every answer says to come back over TLS', async () => {
  const page = await get('/', firstPem);
  assert.equal(page.status, 200);
  assert.equal(page.protocol, 'TLSv1.3');
  assert.equal(page.headers['strict-transport-security'], 'max-age=31536000');
  const missing = await get('/nothing', firstPem);
  assert.equal(missing.status, 404);
  assert.equal(missing.headers['strict-transport-security'], 'max-age=31536000');
  const older = await get('/', firstPem, { maxVersion: 'TLSv1.2' });
  assert.equal(older.protocol, 'TLSv1.2');
  // A client that offers at most TLS 1.1 (and would take it) is refused.
  await assert.rejects(get('/', firstPem, { minVersion: 'TLSv1', maxVersion: 'TLSv1.1',
                                             ciphers: 'DEFAULT@SECLEVEL=0' }));
  // Nor a TLS 1.2 suite without forward secrecy.
  await assert.rejects(new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, ca: firstPem, maxVersion: 'TLSv1.2',
                                 ciphers: 'AES128-SHA256' }, resolve);
    socket.on('error', reject);
  }), 'a suite without forward secrecy is refused');
});

test('SIGHUP serves a renewed pair to new connections; the conversation goes on', async () => {
  const ann = await openConversation(firstPem);
  await ann.waitFor('\x1b[97m> ');  // the name's prompt (not TAVIK>)
  const secondPem = makeCertificate();
  assert.notEqual(fingerprintOf(secondPem), fingerprintOf(firstPem));
  server.kill('SIGHUP');
  await waitForStderr((text) => text.includes('reloaded the certificate and key'));
  const renewed = await get('/', secondPem);
  assert.equal(renewed.fingerprint, fingerprintOf(secondPem));
  // The conversation opened under the old pair is still there.
  ann.socket.send(Buffer.from('ann\r'));
  await ann.waitFor('ANN> ');

  // A broken pair: the one in use stays, and the operator is told.
  writeFileSync(certFile, '-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n');
  server.kill('SIGHUP');
  await waitForStderr((text) => text.includes('the certificate in use stays'));
  assert.match(stderr, /tavik serve: cannot use the certificate .*cert\.pem: .*; the certificate in use stays\n/);
  const kept = await get('/', secondPem);
  assert.equal(kept.fingerprint, fingerprintOf(secondPem));
  ann.socket.send(Buffer.from('hello there\r'));
  await ann.waitFor('ANN> ', 2);
  ann.socket.send(Buffer.from('\x1b'));
  assert.equal(await ann.closed, 1000);
  writeFileSync(certFile, secondPem);
});

test('the page in a browser talks to Tavik over wss by itself', { skip: !tab.findChromium() }, async () => {
  const { browser, close } = await tab.launch({ timeout: kTimeout, trustAnyCertificate: true });
  try {
    const page = await tab.openPage(browser, `https://127.0.0.1:${port}/`, { timeout: kTimeout });
    await tab.waitForStatus(page, 'Connected.');
    await tab.waitForScreen(page, (screen) => screen.lines.some((line) => line === '> '),
                            { timeout: kTimeout });
    await tab.typeKeys(page, 'bob');
    await tab.pressKey(page, 'Enter');
    await tab.waitForScreen(page, (screen) => screen.lines.some((line) => line.startsWith('BOB> ')),
                            { timeout: kTimeout });
    assert.deepEqual(page.problems(), []);
  } finally {
    await close();
  }
});

test('SIGTERM still stops the server', async () => {
  const ended = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
  server.kill('SIGTERM');
  assert.equal(await ended, 0);
});
