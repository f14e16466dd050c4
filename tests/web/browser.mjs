// Drives Tavik's page in the system's headless browsers through
// puppeteer-core, Debian's chromium (over the DevTools protocol) and
// firefox-esr (over WebDriver BiDi): launch a browser, open the page, read the screen from
// xterm.js's buffer (window.tavikScreen), type, resize, read the status line.
// The page's own test uses it against a fake server; the end-to-end test uses
// it against `tavik serve`.
//
// The npm packages come from the build directory: TAVIK_NODE_MODULES names
// its node_modules (web/CMakeLists.txt installs them there with npm ci).
// Every wait is bounded; the browser reaches nothing but loopback.

import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';

const kDefaultTimeoutMs = 10_000;

// require() for the packages the build installed.
export function requireInstalled(name) {
  const dir = process.env.TAVIK_NODE_MODULES;
  if (!dir || !existsSync(join(dir, name))) {
    throw new Error(`${name} not found: set TAVIK_NODE_MODULES to the build's node_modules ` +
                    `(build/<preset>/web/npm/node_modules), got "${dir ?? ''}"`);
  }
  return createRequire(join(resolve(dir), 'noop.js'))(name);
}

// The engines the page is tested in, each with the Debian package that
// brings it.
// TAVIK_BROWSER_ENGINES (say "firefox") picks some of them by name.
export const kEngines = [
  { name: 'chromium', program: 'chromium', variable: 'TAVIK_CHROMIUM' },
  { name: 'firefox', program: 'firefox-esr', variable: 'TAVIK_FIREFOX' },
].filter((engine) => !process.env.TAVIK_BROWSER_ENGINES ||
                     process.env.TAVIK_BROWSER_ENGINES.split(/[ ,]+/).includes(engine.name));

// Exits when a browser to test with is missing: skipped (77, which ctest
// reports as skipped), except in CI, where scripts/install-deps has installed
// them and an absence is a failure. Then arms the last-resort time-out of a
// test whose steps are each bounded by their own.
export function startBrowserTest(name, seconds, engines = kEngines) {
  const missing = engines.filter((engine) => !findBrowser(engine));
  if (missing.length > 0) {
    const ci = process.env.CI === 'true';
    const programs = missing.map((engine) => engine.program).join(' and ');
    console.log(`${ci ? 'FAILED' : 'SKIPPED'}: no ${programs} on PATH ` +
                `(scripts/install-deps installs Debian ${programs})`);
    process.exit(ci ? 1 : 77);
  }
  setTimeout(() => {
    console.error(`${name}: gave up after ${seconds} s`);
    process.exit(1);
  }, seconds * 1000).unref();
}

// The engine's program: its variable (TAVIK_CHROMIUM, TAVIK_FIREFOX), else
// the program on PATH; null if none.
export function findBrowser(engine = kEngines[0]) {
  const named = process.env[engine.variable];
  if (named) return existsSync(named) ? named : null;
  for (const dir of (process.env.PATH ?? '/usr/bin').split(delimiter)) {
    const candidate = join(dir, engine.program);
    if (dir && existsSync(candidate)) return candidate;
  }
  return null;
}

export function findChromium() {
  return findBrowser(kEngines[0]);
}

// The launch options of each engine. Any address other than loopback goes
// to a proxy that is not there, so the browser cannot reach out.
function launchOptions(engine, profile) {
  if (engine.name === 'firefox') {
    return {
      browser: 'firefox',
      userDataDir: profile,
      extraPrefsFirefox: {
        'network.proxy.type': 1,
        'network.proxy.http': '127.0.0.1',
        'network.proxy.http_port': 9,
        'network.proxy.ssl': '127.0.0.1',
        'network.proxy.ssl_port': 9,
        'network.proxy.no_proxies_on': '127.0.0.1, localhost, ::1',
        'network.proxy.allow_hijacking_localhost': false,
        'app.update.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'toolkit.telemetry.enabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
      },
    };
  }
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--proxy-server=http://127.0.0.1:9',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return { pipe: true, args };
}

// Starts the engine headless with a fresh profile; with trustAnyCertificate
// it takes any server certificate (a test's throwaway one). Returns
// { browser, engine, close }; close() ends the browser and removes the
// profile.
export async function launch({ engine = kEngines[0], executablePath = findBrowser(engine),
                               timeout = kDefaultTimeoutMs, trustAnyCertificate = false } = {}) {
  if (!executablePath) throw new Error(`no ${engine.program} found (install Debian ${engine.program})`);
  const puppeteer = requireInstalled('puppeteer-core');
  const profile = await mkdtemp(join(tmpdir(), `tavik-${engine.name}-`));
  let browser;
  try {
    browser = await puppeteer.launch({
      ...launchOptions(engine, profile),
      // A test's throwaway certificate is taken, whoever signed it.
      acceptInsecureCerts: trustAnyCertificate,
      executablePath,
      headless: true,
      timeout,
      protocolTimeout: 2 * timeout,
    });
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  const close = async () => {
    const killer = setTimeout(() => browser.process()?.kill('SIGKILL'), timeout);
    try {
      await browser.close();
    } catch {
      browser.process()?.kill('SIGKILL');
    } finally {
      clearTimeout(killer);
      await rm(profile, { recursive: true, force: true });
    }
  };
  return { browser, engine, close };
}

// Opens `url` in a new tab of the given viewport size. page.problems()
// returns what went wrong in the page so far: uncaught errors, console
// errors (Chromium reports Content-Security-Policy refusals there), failed
// requests and responses of 400 and above (the page's icon among them).
export async function openPage(browser, url, { width = 800, height = 600, touch = false,
                                              timeout = kDefaultTimeoutMs } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(timeout);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on('requestfailed', (request) => {
    // A WebSocket is not a request here.
    problems.push(`request failed: ${request.url()}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) {
      problems.push(`HTTP ${response.status()}: ${response.url()}`);
    }
  });
  page.problems = () => [...problems];
  await page.setViewport({ width, height, hasTouch: touch });
  await page.goto(url, { waitUntil: 'load', timeout });
  await page.waitForFunction(() => typeof window.tavikScreen === 'function', { timeout });
  return page;
}

// The visible screen: { cols, rows, lines } with one string a row.
export async function readScreen(page) {
  return page.evaluate(() => window.tavikScreen());
}

// Polls the screen until `expected` holds: a function of the screen, or a
// string or RegExp that the rows joined by "\n" must contain. Returns the
// screen; on a time-out, throws with the last screen in the message.
export async function waitForScreen(page, expected, { timeout = kDefaultTimeoutMs } = {}) {
  const holds = typeof expected === 'function' ? expected
      : (screen) => (expected instanceof RegExp ? expected.test(screen.lines.join('\n'))
                                                : screen.lines.join('\n').includes(expected));
  const deadline = Date.now() + timeout;
  let screen;
  for (;;) {
    screen = await readScreen(page);
    if (holds(screen)) return screen;
    if (Date.now() > deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`screen not as expected (${expected}) after ${timeout} ms:\n` +
                  screen.lines.map((line) => `|${line}`).join('\n'));
}

// Types text into the terminal as a person would, key by key.
export async function typeKeys(page, text, { delay = 0 } = {}) {
  await page.keyboard.type(text, { delay });
}

// Presses one named key ('Enter', 'Escape', 'Backspace', 'ArrowUp', ...).
export async function pressKey(page, key) {
  await page.keyboard.press(key);
}

// The status line under the terminal.
export async function statusText(page) {
  return page.$eval('#status', (element) => element.textContent);
}

export async function waitForStatus(page, text, { timeout = kDefaultTimeoutMs } = {}) {
  try {
    await page.waitForFunction(
        (wanted) => document.getElementById('status').textContent.includes(wanted),
        { timeout }, text);
  } catch (error) {
    throw new Error(`status line never said "${text}"; it says "${await statusText(page)}"`);
  }
}

// Clicks "Start again" (shown once the connection has closed).
export async function restart(page) {
  await page.waitForSelector('#restart:not([hidden])', { visible: true });
  await page.click('#restart');
}

// Resizes the viewport; the terminal follows through the fit addon.
export async function resize(page, width, height) {
  await page.setViewport({ width, height });
}

// The page's accessibility problems by axe-core (from the build's
// node_modules), run in the page as it is now: the violations, each as
// "rule: target, ..." (empty when there are none). `disabled` names rules
// left out.
export async function accessibilityViolations(page, { disabled = [] } = {}) {
  const axePath = join(process.env.TAVIK_NODE_MODULES, 'axe-core', 'axe.min.js');
  const { readFile } = await import('node:fs/promises');
  const source = await readFile(axePath, 'utf8');
  // Evaluated by the test's channel, which the page's script policy does
  // not cover.
  await page.evaluate(source);
  const rules = Object.fromEntries(disabled.map((rule) => [rule, { enabled: false }]));
  return page.evaluate(async (options) => {
    const results = await window.axe.run(document, options);
    return results.violations.map((v) =>
      `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  }, { rules, resultTypes: ['violations'] });
}

// Has the page's browser ask for more contrast (`prefers-contrast: more`), or
// no longer. Chromium only (its DevTools protocol emulates the feature;
// WebDriver BiDi has no way to): false where it cannot.
const contrastSessions = new WeakMap();
export async function emulateMoreContrast(page, on) {
  let session = contrastSessions.get(page);
  if (!session) {
    try {
      session = await page.createCDPSession();
    } catch {
      return false;
    }
    // The emulation lasts as long as its session.
    contrastSessions.set(page, session);
  }
  await session.send('Emulation.setEmulatedMedia', {
    features: [{ name: 'prefers-contrast', value: on ? 'more' : 'no-preference' }],
  });
  return true;
}

export async function screenshot(page, file) {
  await writeFile(file, await page.screenshot({ type: 'png' }));
}
