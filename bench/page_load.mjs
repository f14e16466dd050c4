// What a visitor's browser fetches and waits for: `tavik serve` on
// 127.0.0.1 over a fresh data directory, and headless Chromium opening the
// page ROUNDS times, each in a new browser context (an empty cache), then
// reloading it once. For the first load and the reload it reports the bytes
// on the wire (HTTP responses, headers included, as Chromium counts them;
// the WebSocket's frames apart) and the time from asking for the page to
// the first character Tavik shows.
//
//   node bench/page_load.mjs [ROUNDS]      (default 10)
//
// Environment: TAVIK_SERVE (tavik-serve), TAVIK_INIT (tavik-init),
// TAVIK_NODE_MODULES (a build's web/npm/node_modules); optionally
// TAVIK_SERVE_ARGS (more options for tavik-serve, space-separated; with
// --tls-cert the browser takes the server's certificate, whoever signed it).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import * as tab from '../tests/web/browser.mjs';
import { startServer } from '../tests/web/serve_process.mjs';

const kTimeout = 20_000;
const rounds = Number(process.argv[2] ?? 10);
const extraArgs = (process.env.TAVIK_SERVE_ARGS ?? '').split(' ').filter((a) => a !== '');

// Counts what the page's network brings from the moment it is created.
async function watchWire(page) {
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  const wire = { http: 0, responses: 0, frames: 0 };
  session.on('Network.loadingFinished', (event) => {
    wire.http += event.encodedDataLength;
    wire.responses += 1;
  });
  const frame = (event) => { wire.frames += event.response.payloadData.length; };
  session.on('Network.webSocketFrameReceived', frame);
  session.on('Network.webSocketFrameSent', frame);
  return wire;
}

// Milliseconds from `navigate` to the first character on the screen.
async function timeToFirstCharacter(page, navigate) {
  const start = performance.now();
  await navigate();
  await page.waitForFunction(
    () => typeof window.tavikScreen === 'function' &&
          window.tavikScreen().lines.some((line) => line.trim() !== ''),
    { polling: 'mutation', timeout: kTimeout });
  return performance.now() - start;
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

const dir = mkdtempSync(join(tmpdir(), 'tavik-page-load-'));
let server;
let browser;
try {
  execFileSync(process.env.TAVIK_INIT, [dir], { stdio: 'ignore' });
  server = await startServer(dir, ['--seed', '5', '--idle-timeout', '60', ...extraArgs], kTimeout);
  const { browser: launched, close } = await tab.launch({ timeout: kTimeout, trustAnyCertificate: true });
  browser = { launched, close };
  const results = { firstBytes: [], reloadBytes: [], firstMs: [], reloadMs: [], firstFrames: [],
                    reloadFrames: [] };
  // One unmeasured load first, so that the browser's own start-up is not in
  // the first round.
  for (let round = 0; round <= rounds; round += 1) {
    const context = await launched.createBrowserContext();
    const page = await context.newPage();
    let wire = await watchWire(page);
    const firstMs = await timeToFirstCharacter(page, () => page.goto(server.url, { waitUntil: 'load' }));
    const first = { ...wire };
    wire.http = 0;
    wire.responses = 0;
    wire.frames = 0;
    const reloadMs = await timeToFirstCharacter(page, () => page.reload({ waitUntil: 'load' }));
    await new Promise((resolve) => setTimeout(resolve, 200));  // the last events
    if (round > 0) {
      results.firstBytes.push(first.http);
      results.firstFrames.push(first.frames);
      results.firstMs.push(firstMs);
      results.reloadBytes.push(wire.http);
      results.reloadFrames.push(wire.frames);
      results.reloadMs.push(reloadMs);
    }
    await context.close();
  }
  const line = (name, values, unit) => {
    const { median, max } = summary(values);
    console.log(`${name.padEnd(34)} median ${median.toFixed(0).padStart(7)} ${unit}, max ${max.toFixed(0).padStart(7)} ${unit}`);
  };
  console.log(`${rounds} rounds against ${server.url}`);
  line('first load, HTTP bytes on the wire', results.firstBytes, 'B');
  line('first load, WebSocket payload', results.firstFrames, 'B');
  line('first load, to the first character', results.firstMs, 'ms');
  line('reload, HTTP bytes on the wire', results.reloadBytes, 'B');
  line('reload, WebSocket payload', results.reloadFrames, 'B');
  line('reload, to the first character', results.reloadMs, 'ms');
} finally {
  await browser?.close();
  server?.child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
