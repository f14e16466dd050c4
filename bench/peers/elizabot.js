// Drives the npm package elizabot for bench_process: prints "ready", then for
// every input line one reply followed by the prompt "> ", and at the end of
// the input writes each reply's time in microseconds, one a line, to the file
// named by BENCH_REPLY_TIMES. NODE_PATH must name the node_modules folder the
// package was installed into.
'use strict';
const fs = require('fs');
const readline = require('readline');
const ElizaBot = require('elizabot');

const bot = new ElizaBot();
const times = [];
process.stdout.write('ready\n> ');
const input = readline.createInterface({input: process.stdin, terminal: false});
input.on('line', (line) => {
  const start = process.hrtime.bigint();
  const reply = bot.transform(line);
  times.push(Number(process.hrtime.bigint() - start) / 1000);
  process.stdout.write(String(reply).replace(/\n/g, ' ') + '\n> ');
});
input.on('close', () => {
  const file = process.env.BENCH_REPLY_TIMES;
  if (file) fs.writeFileSync(file, times.map((t) => t.toFixed(1)).join('\n') + '\n');
});
