// Tavik's screen in the browser. The server runs one conversation per
// WebSocket at /tty: binary messages from it are the terminal's output bytes,
// written to xterm.js as they come; key presses go back as binary UTF-8, and
// the terminal's size as a text message {"cols":C,"rows":R}, first after the
// connection opens and again whenever the window changes the size.
'use strict';

(() => {
  // The colours of a PC text screen, in the order of the SGR colour numbers
  // the server emits (30-37 and 90-97): slot 3 is the PC's brown, slot 7 its
  // light grey and slot 8 its dark grey.
  const pcPalette = {
    black: '#000000',
    red: '#aa0000',
    green: '#00aa00',
    yellow: '#aa5500',
    blue: '#0000aa',
    magenta: '#aa00aa',
    cyan: '#00aaaa',
    white: '#aaaaaa',
    brightBlack: '#555555',
    brightRed: '#ff5555',
    brightGreen: '#55ff55',
    brightYellow: '#ffff55',
    brightBlue: '#5555ff',
    brightMagenta: '#ff55ff',
    brightCyan: '#55ffff',
    brightWhite: '#ffffff',
  };

  // When the browser asks for more contrast: the same colours, but the
  // window's cyan darkened so that the bright text on it reads, and every
  // character drawn at WCAG AA contrast at least, whatever colours the
  // settings file chose.
  const highContrastPalette = { ...pcPalette, cyan: '#004848' };
  const kHighContrastRatio = 4.5;
  const moreContrast = window.matchMedia('(prefers-contrast: more), (forced-colors: active)');

  // Output the page has sent that has not left it for this long means the
  // connection is gone, whatever the socket still says.
  const kUndrainedMs = 10_000;

  // Why a connection closed, by its close code.
  const closeReasons = {
    1000: 'the conversation ended',
    1001: 'the server is shutting down',
    1006: 'the connection was lost',
    1008: 'the server refused a message it does not accept',
    1009: 'a message was too big for the server',
    1011: 'the server had an internal error',
    1013: 'Tavik is busy, try again later',
  };

  const terminalElement = document.getElementById('terminal');
  const statusElement = document.getElementById('status');
  const restartButton = document.getElementById('restart');
  const spokenElement = document.getElementById('spoken');

  function themeFor(palette) {
    return {
      ...palette,
      background: palette.black,
      foreground: palette.white,
      cursor: palette.white,
      cursorAccent: palette.black,
    };
  }

  const term = new Terminal({
    theme: themeFor(pcPalette),
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    fontSize: 16,
    cursorBlink: true,
    // Tavik draws a whole screen of its own (its window scrolls below the
    // title row): there is nothing to scroll back to, and no scroll bar
    // takes room from the columns.
    scrollback: 0,
    // The server draws bright colours itself; bold must not brighten them.
    drawBoldTextInBrightColors: false,
  });
  const fitAddon = new FitAddon.FitAddon();
  term.loadAddon(fitAddon);
  term.open(terminalElement);

  function followContrast() {
    const more = moreContrast.matches;
    term.options.theme = themeFor(more ? highContrastPalette : pcPalette);
    term.options.minimumContrastRatio = more ? kHighContrastRatio : 1;
    document.documentElement.classList.toggle('more-contrast', more);
  }
  moreContrast.addEventListener('change', followContrast);
  followContrast();

  const encoder = new TextEncoder();
  let socket = null;
  let lost = null;  // ends the current connection as lost

  function setStatus(text) {
    statusElement.textContent = text;
  }

  // What a screen reader reads: the conversation's lines in a log of the
  // page's own, each added whole once its row is finished. Tavik's answer is
  // added once the typewriter has finished it (its rows ended and the output
  // paused, or the next line began), not letter by letter; the user's line
  // once Enter ended it. The screen itself is hidden from screen readers:
  // its cells change a character at a time.
  const kSpokenLinesKept = 100;
  const kAnswerSettledMs = 300;
  let answer = null;  // Tavik's answer being typed: its finished rows so far
  let answerTimer = 0;

  // A row as it is read: "TAVIK> Hi" as "TAVIK: Hi", the name question's
  // "> ann" as "ann".
  function spokenForm(text) {
    const prompt = /^([^ ]*)> /.exec(text);
    if (prompt === null) return text;
    const rest = text.slice(prompt[0].length);
    return prompt[1] === '' ? rest : `${prompt[1]}: ${rest}`;
  }

  function speak(text) {
    const entry = document.createElement('p');
    entry.textContent = spokenForm(text);
    spokenElement.append(entry);
    while (spokenElement.childElementCount > kSpokenLinesKept) spokenElement.firstElementChild.remove();
  }

  function finishAnswer() {
    clearTimeout(answerTimer);
    if (answer !== null) speak(answer.join(' '));
    answer = null;
  }

  // The row the cursor just left, with the rows that wrapped into it.
  function finishedRow() {
    const buffer = term.buffer.active;
    let y = buffer.baseY + buffer.cursorY - 1;
    if (y < 0) return '';
    let text = buffer.getLine(y)?.translateToString(true) ?? '';
    while (y > 0 && buffer.getLine(y)?.isWrapped) {
      y -= 1;
      text = (buffer.getLine(y)?.translateToString(true) ?? '') + text;
    }
    return text.trim();
  }

  term.onLineFeed(() => {
    const text = finishedRow();
    if (text === '' || /^\*+$/.test(text)) return;  // the notice box's frame says nothing
    if (text.startsWith('TAVIK> ')) {
      finishAnswer();
      answer = [text];
    } else if (answer !== null && !/^[^ ]*> /.test(text)) {
      answer.push(text);  // the answer went on on the next row
    } else {
      finishAnswer();
      speak(text);
    }
    clearTimeout(answerTimer);
    if (answer !== null) answerTimer = setTimeout(finishAnswer, kAnswerSettledMs);
  });

  // A short visible flash for the terminal's bell (a key refused at the
  // line's length limit).
  term.onBell(() => {
    terminalElement.classList.remove('bell');
    void terminalElement.offsetWidth;  // restarts the animation
    terminalElement.classList.add('bell');
  });
  terminalElement.addEventListener('animationend', () => terminalElement.classList.remove('bell'));

  function sendSize() {
    if (socket !== null && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify({ cols: term.cols, rows: term.rows }));
    }
  }

  function closeText(event, opened) {
    if (!opened && event.code === 1006) return 'could not connect to the server';
    return closeReasons[event.code] ?? `the connection closed (code ${event.code})`;
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const ws = new WebSocket(`${scheme}//${location.host}/tty`);
    ws.binaryType = 'arraybuffer';
    let opened = false;
    let undrainedSince = 0;
    socket = ws;
    restartButton.hidden = true;
    setStatus('Connecting.');

    const ended = (text) => {
      if (socket !== ws) return;
      socket = null;
      lost = null;
      clearInterval(drainCheck);
      finishAnswer();
      setStatus(`Closed: ${text}.`);
      restartButton.hidden = false;
      restartButton.focus();
    };
    lost = () => {
      ended('the connection was lost');
      ws.close();
    };
    // Keys that wait in the browser this long did not get through.
    const drainCheck = setInterval(() => {
      if (ws.readyState !== WebSocket.OPEN || ws.bufferedAmount === 0) {
        undrainedSince = 0;
      } else if (undrainedSince === 0) {
        undrainedSince = Date.now();
      } else if (Date.now() - undrainedSince >= kUndrainedMs) {
        lost();
      }
    }, 1000);

    ws.addEventListener('open', () => {
      opened = true;
      sendSize();
      setStatus('Connected.');
    });
    ws.addEventListener('message', (event) => {
      // Text messages from the server carry nothing for the screen.
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    });
    ws.addEventListener('close', (event) => ended(closeText(event, opened)));
  }

  window.addEventListener('offline', () => lost?.());

  function startAgain() {
    term.reset();
    spokenElement.replaceChildren();
    connect();
    term.focus();
  }

  term.onData((data) => {
    if (socket !== null && socket.readyState === WebSocket.OPEN) {
      socket.send(encoder.encode(data));
    } else if (socket === null && data === '\r') {
      startAgain();  // Enter in the closed screen
    }
  });
  // Tavik has no use for Tab: it moves the focus, as everywhere on the page.
  term.attachCustomKeyEventHandler((event) => event.key !== 'Tab');
  term.onResize(sendSize);

  // On a phone the on-screen keyboard takes the lower part of the window: the
  // page keeps to what is left, so the prompt stays in view above it.
  const viewport = window.visualViewport;
  if (viewport) {
    const followViewport = () => {
      // Zoomed in, the visual viewport is a part of the page, not its room.
      if (viewport.scale > 1.01) return;
      document.documentElement.style.setProperty('--page-height', `${Math.round(viewport.height)}px`);
    };
    viewport.addEventListener('resize', followViewport);
    followViewport();
  }

  // The terminal takes the size of its box, which follows the window.
  const fit = () => fitAddon.fit();
  new ResizeObserver(fit).observe(terminalElement);
  document.fonts.ready.then(fit);
  fit();

  restartButton.addEventListener('click', startAgain);
  // Enter on the button starts again by itself: Firefox does not always turn
  // it into a click (seen headless, the page's focus back from the browser's
  // own). Taking the key keeps it to one start.
  restartButton.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.repeat) return;
    event.preventDefault();
    startAgain();
  });

  // Read-only view of the visible screen, for tests and for whoever wants to
  // copy it: the size and one string per row, trailing blanks cut.
  window.tavikScreen = () => {
    const buffer = term.buffer.active;
    const lines = [];
    for (let row = 0; row < term.rows; row++) {
      const line = buffer.getLine(buffer.baseY + row);
      lines.push(line === undefined ? '' : line.translateToString(true));
    }
    return { cols: term.cols, rows: term.rows, lines };
  };
  // The background of every visible cell, row by row: the palette slot
  // (0-15), -1 for the terminal's default, -2 for any other colour.
  window.tavikBackgrounds = () => {
    const buffer = term.buffer.active;
    const rows = [];
    for (let row = 0; row < term.rows; row++) {
      const line = buffer.getLine(buffer.baseY + row);
      const cells = [];
      for (let column = 0; column < term.cols; column++) {
        const cell = line?.getCell(column);
        if (!cell || cell.isBgDefault()) cells.push(-1);
        else cells.push(cell.isBgPalette() ? cell.getBgColor() : -2);
      }
      rows.push(cells);
    }
    return rows;
  };

  if (navigator.onLine === false) {
    setStatus('Closed: the browser is offline.');
    restartButton.hidden = false;
  } else {
    connect();
  }
  term.focus();
})();
