// Tavik's page in headless Chromium and Firefox against the fake /tty
// server: the screen bytes reach xterm.js whole and in the PC colours, keys
// go out as binary UTF-8, the size goes out first and follows the window, the
// status line says why a connection closed, and "Start again" starts afresh
// on a cleared screen; by keyboard alone; what a screen reader reads; a
// connection lost to the browser going offline; the bell; axe-core's checks
// in each of the page's states and in both palettes.
//
// Environment (tests/web/CMakeLists.txt sets it): TAVIK_NODE_MODULES,
// TAVIK_WEB_ASSET_MANIFEST, TAVIK_TEST_OUTPUT_DIR (the screenshot goes there).

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as tab from './browser.mjs';
import { startFakeServer } from './fake_tty_server.mjs';

tab.startBrowserTest('page test', 240);

const esc = '\x1b';
// A screen as the terminal console draws it, PC colours through the SGR
// numbers it maps them to: white (15) on blue (1) for the title row, black
// on cyan (3) for the window, brown (6) and yellow (14) on black.
const kScreenStart = Buffer.from(
    `${esc}[2J${esc}[1;1H${esc}[97m${esc}[44mTavik fake title${esc}[K` +
    `${esc}[2;25r${esc}[2;1H${esc}[30m${esc}[46mcyan window${esc}[K` +
    `${esc}[3;1H${esc}[33m${esc}[40mbrown text` +
    `${esc}[4;1H${esc}[93myellow café ☺` +
    `${esc}[6;1H${esc}[37m${esc}[40m> `, 'utf8');
// Sent in two messages split inside the two bytes of "é", as a network may
// cut it.
const kSplitAt = kScreenStart.indexOf(Buffer.from('é', 'utf8')) + 1;

const kPcColours = { white: 'rgb(255, 255, 255)', blue: 'rgb(0, 0, 170)', black: 'rgb(0, 0, 0)',
                     cyan: 'rgb(0, 170, 170)', brown: 'rgb(170, 85, 0)', yellow: 'rgb(255, 255, 85)' };

let server;
let launched;
let page;
let connection;

// The computed colours of the first rendered run of cells holding `text`.
// The terminal draws its rows at its next animation frame, after its buffer
// holds the text, so this waits (at most 10 s) for the row to be drawn.
async function coloursOf(text) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const colours = await page.evaluate((wanted) => {
      const span = [...document.querySelectorAll('.xterm-rows span')]
          .find((element) => element.textContent.includes(wanted));
      if (!span) return null;
      const style = getComputedStyle(span);
      return { color: style.color, background: style.backgroundColor };
    }, text);
    if (colours !== null || Date.now() > deadline) return colours;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The connection's first message is a size: a text message of two whole
// numbers and nothing else.
async function expectSizeFirst() {
  const first = await connection.nextMessage();
  assert.equal(first.binary, false, 'the first message is the size');
  const size = JSON.parse(first.data.toString('utf8'));
  assert.deepEqual(Object.keys(size).sort(), ['cols', 'rows']);
  assert.ok(Number.isInteger(size.cols) && size.cols > 0 && Number.isInteger(size.rows) && size.rows > 0,
            JSON.stringify(size));
}

// Waits until the last size the server got is the terminal's size (the
// terminal may fit itself again once its font is there) and returns the
// screen.
async function sizeAgreed() {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const screen = await tab.readScreen(page);
    const last = connection.sizes.at(-1);
    if (last?.cols === screen.cols && last?.rows === screen.rows) return screen;
    assert.ok(Date.now() < deadline, `sizes sent ${JSON.stringify(connection.sizes)}, terminal ` +
                                     `${screen.cols}x${screen.rows}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// After a restart: the new connection sends its size first, and the screen
// shows only what the new connection wrote.
async function expectFreshStart(what) {
  connection = await server.nextConnection();
  await expectSizeFirst();
  await sizeAgreed();
  connection.send(`${esc}[37m${esc}[40m${what}`);
  const screen = await tab.waitForScreen(page, what);
  assert.deepEqual(screen.lines.filter((line) => line !== ''), [what], 'the old screen was cleared');
  await tab.waitForStatus(page, 'Connected.');
  assert.equal(await page.$eval('#restart', (button) => button.hidden), true);
}

for (const engine of tab.kEngines) {
  describe(engine.name, () => {
    before(async () => {
      server = await startFakeServer();
      launched = await tab.launch({ engine });
      page = await tab.openPage(launched.browser, server.url, { width: 800, height: 600 });
      connection = await server.nextConnection();
    });

    after(async () => {
      await launched?.close();
      await server?.close();
    });

    test('the size goes first, the screen bytes are drawn whole in the PC colours', async () => {
      await expectSizeFirst();
      const screen = await sizeAgreed();
      assert.ok(screen.cols > 40 && screen.rows > 10, `fits the 800x600 window: ${screen.cols}x${screen.rows}`);
      await tab.waitForStatus(page, 'Connected.');

      connection.send(kScreenStart.subarray(0, kSplitAt));
      connection.send(kScreenStart.subarray(kSplitAt));
      const drawn = await tab.waitForScreen(page, (screen) => screen.lines[5] === '> ');
      assert.deepEqual(drawn.lines.slice(0, 6),
                       ['Tavik fake title', 'cyan window', 'brown text', 'yellow café ☺', '', '> ']);

      assert.deepEqual(await coloursOf('Tavik fake title'), { color: kPcColours.white, background: kPcColours.blue });
      assert.deepEqual(await coloursOf('cyan window'), { color: kPcColours.black, background: kPcColours.cyan });
      assert.equal((await coloursOf('brown text')).color, kPcColours.brown);
      assert.equal((await coloursOf('yellow café')).color, kPcColours.yellow);
    });

    test('the terminal has the focus and keys go out as binary UTF-8', async () => {
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')), true);
      const before = connection.messages.length;
      await tab.typeKeys(page, 'hi é☺');
      await tab.pressKey(page, 'Backspace');
      await tab.pressKey(page, 'ArrowLeft');
      await tab.pressKey(page, 'Enter');
      await tab.pressKey(page, 'Escape');
      const expected = Buffer.from('hi é☺\x7f\x1b[D\r\x1b', 'utf8');
      const keys = await connection.waitForKeys(expected.length);
      assert.deepEqual([...keys], [...expected]);
      assert.ok(connection.messages.slice(before).every((message) => message.binary), 'keys are binary');
      // The fake server echoed the printable ones.
      await tab.waitForScreen(page, '> hi é☺');
    });

    test('the terminal follows the window and sends each new size', async () => {
      const small = await sizeAgreed();
      const sent = connection.sizes.length;
      await tab.resize(page, 1200, 700);
      await connection.waitForSize((s, i) => i >= sent);
      const screen = await sizeAgreed();
      assert.ok(screen.cols > small.cols && screen.rows > small.rows,
                `${small.cols}x${small.rows} -> ${screen.cols}x${screen.rows}`);
      // The text stays where it was drawn.
      assert.equal(screen.lines[0], 'Tavik fake title');
      await tab.screenshot(page, join(process.env.TAVIK_TEST_OUTPUT_DIR ?? '.', `page-${engine.name}.png`));
    });

    test('the status line says why the connection closed; "Start again" starts afresh', async () => {
      const cases = [
        [1013, 'Tavik is busy, try again later'],
        [1000, 'the conversation ended'],
        [1001, 'the server is shutting down'],
        [1008, 'the server refused a message it does not accept'],
        [1009, 'a message was too big for the server'],
        [1011, 'the server had an internal error'],
        [4000, 'the connection closed (code 4000)'],
        ['drop', 'the connection was lost'],
      ];
      for (const [code, reason] of cases) {
        if (code === 'drop') connection.drop();
        else connection.close(code);
        await tab.waitForStatus(page, `Closed: ${reason}.`);
        await tab.restart(page);
        await expectFreshStart(`run after ${code}`);
      }
    });


    test('a screen reader reads each answer once, whole, and the user\'s line', async () => {
      const spoken = () => page.$$eval('#spoken p', (entries) => entries.map((entry) => entry.textContent));
      connection.send('\x1b[2J\x1b[H');
      const before = (await spoken()).length;
      // Typed as the typewriter types: a character a message, a typo backed over.
      for (const part of ['TAVIK> ', 'H', 'x', '\b', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e', '\r\n']) {
        connection.send(part);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      // An answer the screen's width made two rows, then the user's line.
      connection.send('TAVIK> one two\r\nthree\r\n');
      await new Promise((resolve) => setTimeout(resolve, 400));
      connection.send('ANN> my line\r\n');
      await page.waitForFunction((n) => document.querySelectorAll('#spoken p').length >= n + 3, {}, before);
      await new Promise((resolve) => setTimeout(resolve, 400));
      assert.deepEqual((await spoken()).slice(before),
                       ['TAVIK: Hello there', 'TAVIK: one two three', 'ANN: my line']);
      assert.equal(await page.$eval('#spoken', (element) => element.getAttribute('role')), 'log');
    });

    test('the bell shows as a short flash', async () => {
      await page.evaluate(() => {
        window.flashes = 0;
        new MutationObserver(() => {
          if (document.getElementById('terminal').classList.contains('bell')) window.flashes++;
        }).observe(document.getElementById('terminal'), { attributes: true, attributeFilter: ['class'] });
      });
      connection.send('\x07');
      await page.waitForFunction(() => window.flashes > 0);
      // And it goes again.
      await page.waitForFunction(() => !document.getElementById('terminal').classList.contains('bell'),
                                 { timeout: 5000 });
    });

    test('by keyboard: Tab leaves the terminal, a close focuses "Start again", Enter starts again', async () => {
      const inTerminal = () => page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea'));
      const focused = () => page.evaluate(() => `${document.activeElement?.tagName}.${document.activeElement?.className}#${document.activeElement?.id}`);
      await page.focus('.xterm-helper-textarea');
      assert.equal(await inTerminal(), true);
      await tab.pressKey(page, 'Tab');
      assert.equal(await inTerminal(), false, `Tab moved the focus on: ${await focused()}`);
      // The only other place to go is the browser's own (Firefox): a click
      // brings the focus back into the page, to the terminal.
      await page.click('#terminal');
      assert.equal(await inTerminal(), true, 'a click focuses the terminal');
      const keys = connection.keys.length;
      connection.close(1000);
      await tab.waitForStatus(page, 'Closed: the conversation ended.');
      await page.waitForFunction(() => document.activeElement?.id === 'restart');
      assert.equal(connection.keys.length, keys, 'no Tab went to the server');
      // Shift+Tab from the button goes back to the screen before it.
      await page.keyboard.down('Shift');
      await tab.pressKey(page, 'Tab');
      await page.keyboard.up('Shift');
      assert.equal(await inTerminal(), true, `Shift+Tab came back: ${await focused()}`);
      await tab.pressKey(page, 'Tab');
      assert.equal(await focused(), 'BUTTON.#restart');
      // Enter on the button, then Enter in the closed screen.
      await tab.pressKey(page, 'Enter');
      await expectFreshStart('run after Enter on the button');
      connection.close(1000);
      await tab.waitForStatus(page, 'Closed: the conversation ended.');
      await page.focus('.xterm-helper-textarea');
      await tab.pressKey(page, 'Enter');
      await expectFreshStart('run after Enter in the screen');
    });

    test('on a phone: a tap on the screen takes the keys, nothing scrolls sideways', async () => {
      const phone = await tab.openPage(launched.browser, server.url, { width: 390, height: 844, touch: true });
      const phoneConnection = await server.nextConnection();
      await tab.waitForStatus(phone, 'Connected.');
      await phone.evaluate(() => document.activeElement?.blur());
      await phone.tap('#terminal');
      await phone.waitForFunction(() => document.activeElement?.classList.contains('xterm-helper-textarea'));
      assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      phoneConnection.close(1000);
      assert.deepEqual(phone.problems(), []);
      await phone.close();
      await page.bringToFront();
    });

    test('offline, the status line says the connection is lost and offers Start again', async () => {
      await page.setOfflineMode(true);
      await tab.waitForStatus(page, 'Closed: the connection was lost.');
      await page.waitForFunction(() => document.activeElement?.id === 'restart');
      await page.setOfflineMode(false);
      await tab.restart(page);
      await expectFreshStart('run after offline');
    });

    test('axe-core finds nothing in the page connecting, talking and closed, in both palettes', async () => {
      // The normal palette is the terminal's own, some of whose pairs fall short
      // of WCAG contrast (bright green on cyan): its contrast is checked in the
      // palette for more contrast, which the browser asks for.
      const check = async (state) => {
        assert.deepEqual(await tab.accessibilityViolations(page, { disabled: ['color-contrast'] }), [],
                         `${state}, normal palette`);
        if (!await tab.emulateMoreContrast(page, true)) return;
        await page.waitForFunction(() => document.documentElement.classList.contains('more-contrast'));
        assert.deepEqual(await tab.accessibilityViolations(page), [], `${state}, more contrast`);
        await tab.emulateMoreContrast(page, false);
        await page.waitForFunction(() => !document.documentElement.classList.contains('more-contrast'));
      };
      connection.send(kScreenStart);
      connection.send('TAVIK> bright green on cyan\r\n');
      await tab.waitForScreen(page, 'bright green on cyan');
      await check('talking');
      connection.close(1000);
      await tab.waitForStatus(page, 'Closed:');
      await check('closed');
      server.holdUpgrades();
      await tab.restart(page);
      await tab.waitForStatus(page, 'Connecting.');
      await check('connecting');
      server.releaseUpgrades();
      await expectFreshStart('run after the checks');
    });

    test('nothing went wrong in the page', () => {
      assert.deepEqual(page.problems(), []);
    });
  });
}
