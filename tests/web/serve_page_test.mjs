// Tavik's page in headless Chromium against the real `tavik serve` (the
// tavik-serve program) on 127.0.0.1, over a data directory that tavik-init
// made: Ann's tab types her name and a line and sees Tavik's answer typed;
// her name is hers: a second browser (a context of its own, so without her
// cookie) is refused it, while another tab of hers is not; Bob's tab, opened
// afterwards, is greeted with what Ann said; Ann's screen follows the
// window's size; Bob's screen is saved as a screenshot. Then, in each browser
// engine, a phone's narrow window: Tavik's lines end rows at blanks, the
// prompt is on the last row, nothing scrolls sideways; grown to a wide and
// tall window, the screen is painted whole in its colours, the prompt on the
// new last row; a paste longer than the line flashes the bell.
//
// Environment (tests/web/CMakeLists.txt sets it): TAVIK_NODE_MODULES,
// TAVIK_SERVE (the tavik-serve program), TAVIK_INIT (tavik-init),
// TAVIK_TEST_OUTPUT_DIR (serve.png goes there).

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import * as tab from './browser.mjs';

tab.startBrowserTest('serve page test', 200);

const kTimeout = 20_000;
let dataDir;
let server;
let url;
let launched;
let other;  // the second engine's browser

// Starts tavik-serve and reads the address from its one line of output.
function startServer(dir) {
  const child = spawn(process.env.TAVIK_SERVE,
                      ['--listen', '127.0.0.1:0', '-C', dir, '--seed', '3'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`no address from tavik-serve: "${output}"`)),
                             kTimeout);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /^Tavik is listening on (http:\/\/127\.0\.0\.1:\d+\/)\n/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`tavik-serve ended (${code}): "${output}"`)));
  });
}

// The rows joined, for searching.
const text = (screen) => screen.lines.join('\n');

// Waits for the `count`-th row that starts with `prompt`.
async function waitForPrompt(page, prompt, count = 1) {
  return tab.waitForScreen(page, (screen) =>
    screen.lines.filter((line) => line.startsWith(prompt)).length >= count, { timeout: kTimeout });
}

before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'tavik-serve-page-'));
  execFileSync(process.env.TAVIK_INIT, [dataDir], { stdio: 'ignore' });
  // A quicker typist than the 50 ms a character tavik-init sets; the notice
  // box stays, as a new memory shows it.
  writeFileSync(join(dataDir, 'pause.TVK'), '15\r\n0\r\n10\r\n15\r\n0\r\n');
  ({ child: server, url } = await startServer(dataDir));
  launched = await tab.launch();
});

after(async () => {
  await launched?.close();
  await other?.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.on('exit', resolve));
    server.kill('SIGTERM');
    const code = await Promise.race([ended, new Promise((r) => setTimeout(() => r('timeout'), kTimeout))]);
    if (code !== 0) {
      server.kill('SIGKILL');
      throw new Error(`tavik-serve did not end with 0 on SIGTERM: ${code}`);
    }
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

let ann;

test('Ann types her name and a line and sees Tavik answer', async () => {
  ann = await tab.openPage(launched.browser, url, { width: 800, height: 600, timeout: kTimeout });
  await tab.waitForStatus(ann, 'Connected.');
  const first = await tab.waitForScreen(ann, "What's your name?", { timeout: kTimeout });
  assert.ok(first.lines[0].startsWith('  TAVIK v2.11'), `the title row: "${first.lines[0]}"`);
  assert.ok(text(first).includes('Things you should know about Tavik'), 'the notice box');
  await waitForPrompt(ann, '> ');
  await tab.typeKeys(ann, 'ann');
  await tab.pressKey(ann, 'Enter');
  await waitForPrompt(ann, 'ANN> ');
  await tab.typeKeys(ann, 'bob is nice');
  await tab.pressKey(ann, 'Enter');
  const answered = await waitForPrompt(ann, 'ANN> ', 2);
  const said = answered.lines.findIndex((line) => line === 'ANN> bob is nice');
  assert.ok(said > 0, text(answered));
  assert.match(answered.lines[said + 1], /^TAVIK> \S/, 'Tavik typed an answer');
});

test("Ann's name is hers: another browser is refused it, Ann's own is not", async () => {
  // The page gave Ann's browser its visitor cookie, out of the page's reach.
  const [cookie] = (await ann.cookies()).filter((c) => c.name === 'tavik_visitor');
  assert.ok(cookie, 'the page set the visitor cookie');
  assert.match(cookie.value, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');

  const refusal = "TAVIK> Hey, that's somebody else's name!  What's your name?";
  const stranger = await launched.browser.createBrowserContext();
  try {
    const page = await tab.openPage(stranger, url, { width: 800, height: 600, timeout: kTimeout });
    await waitForPrompt(page, '> ');
    await tab.typeKeys(page, 'ANN');
    await tab.pressKey(page, 'Enter');
    const refused = await tab.waitForScreen(page, (screen) => screen.lines.includes(refusal) &&
                                              screen.lines.filter((l) => l === '> ').length >= 1,
                                            { timeout: kTimeout });
    assert.ok(!text(refused).includes('ANN> '), text(refused));
    await tab.typeKeys(page, 'cid');
    await tab.pressKey(page, 'Enter');
    await waitForPrompt(page, 'CID> ');
    assert.deepEqual(page.problems(), []);
  } finally {
    await stranger.close();
  }

  // A second tab of Ann's browser carries her cookie: the name is hers.
  const again = await tab.openPage(launched.browser, url, { width: 800, height: 600, timeout: kTimeout });
  await waitForPrompt(again, '> ');
  await tab.typeKeys(again, 'ann');
  await tab.pressKey(again, 'Enter');
  const accepted = await waitForPrompt(again, 'ANN> ');
  assert.ok(!accepted.lines.includes(refusal), text(accepted));
  await tab.pressKey(again, 'Escape');
  await tab.waitForStatus(again, 'Closed: the conversation ended.', { timeout: kTimeout });
  await again.close();
});

test('Bob, who comes next, is greeted with what Ann said', async () => {
  const bob = await tab.openPage(launched.browser, url, { width: 800, height: 600, timeout: kTimeout });
  // The opening remark is one of three; two of them tell what someone said
  // of the user. Bob starts new conversations until he hears it.
  let told = false;
  for (let attempt = 1; attempt <= 10 && !told; attempt++) {
    await tab.waitForScreen(bob, (screen) => screen.lines.some((line) => line === '> '),
                            { timeout: kTimeout });
    await tab.typeKeys(bob, 'bob');
    await tab.pressKey(bob, 'Enter');
    const screen = await waitForPrompt(bob, 'BOB> ');
    told = screen.lines.includes('TAVIK> Ann told me that you are nice!');
    if (!told) {
      await tab.typeKeys(bob, 'bye now');
      await tab.pressKey(bob, 'Enter');
      await tab.waitForScreen(bob, (s) => !s.lines.some((line) => line.startsWith('BOB> ')),
                              { timeout: kTimeout });
    }
  }
  assert.ok(told, text(await tab.readScreen(bob)));
  await tab.screenshot(bob, join(process.env.TAVIK_TEST_OUTPUT_DIR ?? '.', 'serve.png'));
  // Esc at the prompt ends Bob's run: the status line says so.
  await tab.pressKey(bob, 'Escape');
  await tab.waitForStatus(bob, 'Closed: the conversation ended.', { timeout: kTimeout });
  assert.deepEqual(bob.problems(), []);
});

test("Ann's screen follows her window", async () => {
  await ann.bringToFront();
  const before = await tab.readScreen(ann);
  await tab.resize(ann, 640, 400);
  await tab.waitForScreen(ann, (s) => s.cols < before.cols && s.rows < before.rows, { timeout: kTimeout });
  // The title row is drawn again at the new width, and the window scrolls at
  // the new bottom row: the next prompt is on the last row.
  await tab.typeKeys(ann, 'hello');
  await tab.pressKey(ann, 'Enter');
  const screen = await tab.waitForScreen(ann, (s) => s.lines[s.rows - 1] === 'ANN> ' &&
                                                     s.lines.includes('ANN> hello'),
                                         { timeout: kTimeout });
  assert.ok(screen.lines[0].startsWith('  TAVIK v2.11'), text(screen));
  assert.deepEqual(ann.problems(), []);
});

// The palette slots xterm.js gives the server's SGR colours: cyan (46) and
// blue (44).
const kCyanSlot = 6;
const kBlueSlot = 4;

for (const engine of tab.kEngines) {
  test(`${engine.name}: a phone's window, then a wide and tall one`, async () => {
    const browser = engine === tab.kEngines[0] ? launched
        : (other = await tab.launch({ engine, timeout: kTimeout }));
    const page = await tab.openPage(browser.browser, url, { width: 390, height: 844, timeout: kTimeout });
    const narrow = await waitForPrompt(page, '> ');
    assert.ok(narrow.cols < 80, `a phone's width: ${narrow.cols} columns`);
    // The greeting's words whole: its rows end at blanks, so that joined by
    // a blank they give the greeting again (a word cut in two would not).
    const rows = narrow.lines;
    const first = rows.findIndex((line) => line.startsWith('TAVIK> Hello'));
    const greeting = rows.slice(first, rows.length - 1).map((line) => line.trim());
    assert.ok(first > 0 && greeting.length > 1, rows.join('\n'));
    assert.equal(greeting.join(' ').replace(/ +/g, ' '), "TAVIK> Hello, I'm Tavik! What's your name?");
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
              'nothing scrolls sideways');
    await tab.screenshot(page, join(process.env.TAVIK_TEST_OUTPUT_DIR ?? '.', `phone-${engine.name}.png`));

    await tab.resize(page, 1280, 900);
    const wide = await tab.waitForScreen(page, (s) => s.cols > 100 && s.lines[s.rows - 1] === '> ',
                                         { timeout: kTimeout });
    assert.ok(wide.rows > 25, `a tall window: ${wide.rows} rows`);
    // Every cell painted again: the title row blue, the window cyan, out to
    // the new edges.
    const backgrounds = await page.evaluate(() => window.tavikBackgrounds());
    const holes = [];
    backgrounds.forEach((row, y) => row.forEach((slot, x) => {
      if (slot !== (y === 0 ? kBlueSlot : kCyanSlot)) holes.push(`${x + 1},${y + 1}:${slot}`);
    }));
    assert.deepEqual(holes.slice(0, 10), [], `${holes.length} cells not in the screen's colours`);
    await tab.screenshot(page, join(process.env.TAVIK_TEST_OUTPUT_DIR ?? '.', `grown-${engine.name}.png`));
    // A name of each engine's own: the browsers hold different visitor
    // cookies, and a name given in one is claimed against the other.
    const name = engine.name === 'chromium' ? 'cy' : 'di';
    await tab.typeKeys(page, name);
    await tab.pressKey(page, 'Enter');
    await tab.waitForScreen(page, (s) => s.lines[s.rows - 1] === `${name.toUpperCase()}> `, { timeout: kTimeout });
    // A paste longer than the line takes: the bell at the limit flashes.
    await page.evaluate(() => {
      window.flashes = 0;
      new MutationObserver(() => {
        if (document.getElementById('terminal').classList.contains('bell')) window.flashes++;
      }).observe(document.getElementById('terminal'), { attributes: true, attributeFilter: ['class'] });
    });
    // Inserted as one text, as a paste is (WebDriver BiDi inserts one
    // character at a time: Firefox types them).
    if (engine.name === 'chromium') await page.keyboard.sendCharacter('a'.repeat(200));
    else await tab.typeKeys(page, 'a'.repeat(130));
    await page.waitForFunction(() => window.flashes > 0, { timeout: kTimeout });
    const cut = await tab.waitForScreen(page, (s) => s.lines.join('').includes('a'.repeat(126)),
                                        { timeout: kTimeout });
    assert.ok(!cut.lines.join('').includes('a'.repeat(127)), 'the line keeps 126 characters');
    await tab.pressKey(page, 'Escape');  // clears the line
    await tab.waitForScreen(page, (s) => s.lines[s.rows - 1].trimEnd() === `${name.toUpperCase()}>`, { timeout: kTimeout });
    await tab.typeKeys(page, 'bye');
    await tab.pressKey(page, 'Enter');
    await tab.waitForStatus(page, 'Closed: the conversation ended.', { timeout: kTimeout });
    assert.deepEqual(page.problems(), []);
    await page.close();
  });
}
