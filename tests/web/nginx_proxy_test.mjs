// Debian's nginx in front of the real tavik-serve over loopback, with the
// configuration of docs/deploy.md (the block between its nginx-begin and
// nginx-end marks) word for word but for its ports, name and certificate:
// the page comes through over TLS with the server's own caching and
// compression, and a conversation runs over wss under the proxy's name,
// counted under the visitor's own address (127.0.0.2) that nginx forwards,
// not one the visitor claims.
// nginx runs as one process of this user (master_process off) with its
// prefix, pid, logs and temp paths in a scratch directory, on a free
// loopback port. Without nginx the test skips itself, saying so (and fails in
// CI, where scripts/install-deps installs it).
//
// Environment (tests/web/CMakeLists.txt sets it): TAVIK_NODE_MODULES,
// TAVIK_SERVE, TAVIK_INIT, TAVIK_SOURCE_DIR; TAVIK_NGINX (default:
// /usr/sbin/nginx).

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { requireInstalled } from './browser.mjs';
import { startServer } from './serve_process.mjs';

const kTimeout = 20_000;
const kName = 'chat.example.org';

const nginx = [process.env.TAVIK_NGINX, '/usr/sbin/nginx'].find((p) => p && existsSync(p));
if (!nginx) {
  const ci = process.env.CI === 'true';
  console.log(`${ci ? 'FAILED' : 'SKIPPED'}: no nginx (scripts/install-deps installs Debian nginx)`);
  process.exit(ci ? 1 : 77);
}
setTimeout(() => {
  console.error('nginx proxy test: gave up after 120 s');
  process.exit(1);
}, 120_000).unref();

const WebSocket = requireInstalled('ws');
const work = mkdtempSync(join(tmpdir(), 'tavik-nginx-'));
let server;
let proxy;
let proxyPort;
let certPem;
let serverStderr = '';

// A loopback port free a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The documented server configuration, with the test's own values.
function documentedConfiguration(tavikPort, cert, key) {
  const doc = readFileSync(join(process.env.TAVIK_SOURCE_DIR, 'docs', 'deploy.md'), 'utf8');
  const block = /<!-- nginx-begin -->\n```nginx\n([\s\S]*?)```\n<!-- nginx-end -->/.exec(doc);
  assert.ok(block, 'docs/deploy.md has the nginx block between its marks');
  const replace = (text, from, to) => {
    assert.ok(text.includes(from), `the block has "${from}"`);
    return text.replaceAll(from, to);
  };
  let config = block[1];
  config = replace(config, 'listen 443 ssl;', `listen 127.0.0.1:${proxyPort} ssl;`);
  config = replace(config, 'proxy_pass http://127.0.0.1:8080;', `proxy_pass http://127.0.0.1:${tavikPort};`);
  config = replace(config, '/etc/ssl/tavik/fullchain.pem', cert);
  config = replace(config, '/etc/ssl/tavik/privkey.pem', key);
  return config;
}

function waitForPort(port) {
  const deadline = Date.now() + kTimeout;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const socket = connect(port, '127.0.0.1', () => {
        socket.destroy();
        resolve();
      });
      socket.on('error', () => {
        if (Date.now() > deadline) return reject(new Error(`nothing listens on ${port}`));
        setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

// A GET through the proxy under its name, trusting the test's certificate.
function get(path, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = https.get({ host: '127.0.0.1', port: proxyPort, path, ca: certPem,
                                servername: kName, agent: false, timeout: kTimeout,
                                headers: { Host: `${kName}:${proxyPort}`, ...headers } },
                              (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.on('timeout', () => request.destroy(new Error('timed out')));
  });
}

before(async () => {
  const cert = join(work, 'cert.pem');
  const key = join(work, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                           '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', `/CN=${kName}`,
                           '-addext', `subjectAltName=DNS:${kName}`], { stdio: 'ignore' });
  certPem = readFileSync(cert, 'utf8');
  const dataDir = join(work, 'memory');
  execFileSync(process.env.TAVIK_INIT, [dataDir], { stdio: 'ignore' });
  const started = await startServer(
    dataDir, ['--seed', '3', '--host-name', kName, '--trusted-proxy', '127.0.0.1'], kTimeout, 'pipe');
  server = started.child;
  server.stderr.on('data', (chunk) => { serverStderr += chunk; });
  const tavikPort = Number(new URL(started.url).port);

  proxyPort = await freePort();
  for (const dir of ['logs', 'temp/body', 'temp/proxy', 'temp/fastcgi', 'temp/uwsgi', 'temp/scgi']) {
    mkdirSync(join(work, 'nginx', dir), { recursive: true });
  }
  const prefix = join(work, 'nginx');
  writeFileSync(join(prefix, 'nginx.conf'), `
daemon off;
master_process off;
worker_processes 1;
pid ${prefix}/nginx.pid;
error_log ${prefix}/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${prefix}/temp/body;
  proxy_temp_path ${prefix}/temp/proxy;
  fastcgi_temp_path ${prefix}/temp/fastcgi;
  uwsgi_temp_path ${prefix}/temp/uwsgi;
  scgi_temp_path ${prefix}/temp/scgi;
${documentedConfiguration(tavikPort, cert, key)}
}
`);
  proxy = spawn(nginx, ['-p', prefix, '-c', join(prefix, 'nginx.conf'), '-e', join(prefix, 'logs', 'error.log')],
                { stdio: ['ignore', 'inherit', 'inherit'] });
  await waitForPort(proxyPort);
});

after(async () => {
  proxy?.kill('SIGTERM');
  server?.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
});

test('the page comes through with its own caching and compression', async () => {
  const page = await get('/', { 'Accept-Encoding': 'gzip, br' });
  assert.equal(page.status, 200);
  assert.equal(page.headers['strict-transport-security'], 'max-age=31536000');
  assert.equal(page.headers['cache-control'], 'no-cache');
  assert.equal(page.headers.vary, 'Accept-Encoding');
  assert.ok(['br', 'gzip'].includes(page.headers['content-encoding']), page.headers['content-encoding']);
  const again = await get('/', { 'If-None-Match': page.headers.etag });
  assert.equal(again.status, 304);
  const plain = await get('/');
  const script = /src="(\/tavik\.[0-9a-f]{12}\.js)"/.exec(plain.body.toString('utf8'));
  assert.ok(script, plain.body.toString('utf8'));
  const js = await get(script[1]);
  assert.equal(js.status, 200);
  assert.equal(js.headers['cache-control'], 'public, max-age=31536000, immutable');
  assert.equal((await get('/nothing')).headers['cache-control'], 'no-store');
});

test('a conversation runs over wss under the proxy\'s name', async () => {
  const socket = new WebSocket(`wss://127.0.0.1:${proxyPort}/tty`,
                               { ca: certPem, servername: kName, origin: `https://${kName}:${proxyPort}`,
                                 localAddress: '127.0.0.2',
                                 headers: { Host: `${kName}:${proxyPort}`,
                                            'X-Forwarded-For': '203.0.113.7' } });
  let text = '';
  socket.on('message', (data) => { text += Buffer.from(data).toString('latin1'); });
  const closed = new Promise((resolve) => socket.on('close', (code) => resolve(code)));
  await new Promise((resolve, reject) => {
    socket.on('open', resolve);
    socket.on('error', reject);
  });
  socket.send(JSON.stringify({ cols: 80, rows: 25 }));
  const waitFor = async (wanted) => {
    const deadline = Date.now() + kTimeout;
    while (!text.includes(wanted)) {
      if (Date.now() > deadline) throw new Error(`no "${wanted}" in "${text}"`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  await waitFor('\x1b[97m> ');
  socket.send(Buffer.from('ann\r'));
  await waitFor('ANN> ');
  socket.send(Buffer.from('\x1b'));
  assert.equal(await closed, 1000);
  const deadline = Date.now() + kTimeout;
  while (!serverStderr.includes(' ended: ') && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  // One turn: the BYE that Esc stands for.
  assert.match(serverStderr, /tavik serve: conversation 1 from 127\.0\.0\.2 ended: 1 turns, close 1000\n/);
});
