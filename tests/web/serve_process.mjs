// Starts the real tavik-serve (TAVIK_SERVE) on 127.0.0.1 at a free port
// over the data directory `dir`, with more options in `args`, and resolves
// with { child, url } once it prints the address it listens on (within
// `timeout` ms); its stderr goes to this process's unless `stderr` is
// 'pipe'. For the browser tests and the page-load benchmark.

import { spawn } from 'node:child_process';

export function startServer(dir, args, timeout, stderr = 'inherit') {
  const child = spawn(process.env.TAVIK_SERVE, ['--listen', '127.0.0.1:0', '-C', dir, ...args],
                      { stdio: ['ignore', 'pipe', stderr] });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`no address from tavik-serve: "${output}"`)),
                             timeout);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /^Tavik is listening on (https?:\/\/127\.0\.0\.1:\d+\/)\n/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`tavik-serve ended (${code}): "${output}"`)));
  });
}
