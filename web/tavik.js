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

  const term = new Terminal({
    theme: {
      ...pcPalette,
      background: pcPalette.black,
      foreground: pcPalette.white,
      cursor: pcPalette.white,
      cursorAccent: pcPalette.black,
    },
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

  const encoder = new TextEncoder();
  let socket = null;

  function setStatus(text) {
    statusElement.textContent = text;
  }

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
    socket = ws;
    restartButton.hidden = true;
    setStatus('Connecting.');

    ws.addEventListener('open', () => {
      opened = true;
      sendSize();
      setStatus('Connected.');
    });
    ws.addEventListener('message', (event) => {
      // Text messages from the server carry nothing for the screen.
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    });
    ws.addEventListener('close', (event) => {
      if (socket !== ws) return;
      socket = null;
      setStatus(`Closed: ${closeText(event, opened)}.`);
      restartButton.hidden = false;
    });
  }

  term.onData((data) => {
    if (socket !== null && socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
  term.onResize(sendSize);

  // The terminal takes the size of its box, which follows the window.
  const fit = () => fitAddon.fit();
  new ResizeObserver(fit).observe(terminalElement);
  document.fonts.ready.then(fit);
  fit();

  restartButton.addEventListener('click', () => {
    term.reset();
    connect();
    term.focus();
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

  connect();
  term.focus();
})();
