// The screen as a user sees it: bench/observer (vlm-observer) grabs a column of
// the root window every few ms and says when anything first changed there (the
// window's first content) and when the store's header colour first showed (the
// workspace painted). The same rule for every program, whatever its own traces say.
import { spawn } from 'node:child_process';

// The store's header background (tests/site/store/pages.py): only its pages have it.
export const HEADER_COLOUR = '10243e';

// Starts watching; resolves once the baseline is taken, so the caller may exec
// the program. `result()` resolves to the observer's figures (µs, CLOCK_MONOTONIC);
// `stop()` ends it early.
export async function watchScreen({ observer, env, colour = HEADER_COLOUR, every = 3, timeout = 30000 }) {
  const child = spawn(observer, ['--colour', colour, '--every', String(every), '--timeout', String(timeout)],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => {
    err += d;
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.startsWith('ready\n')) resolve();
    });
    exited.then((code) => reject(new Error(`vlm-observer exited (${code}) before its baseline: ${err}`)));
  });
  return {
    async result() {
      await exited;
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (!line) throw new Error(`vlm-observer gave no result: ${err}`);
      const r = JSON.parse(line);
      const ms = (us) => (us >= 0 ? us / 1000 : undefined);
      return { ...r, changed_ms: ms(r.changed_us), colour_ms: ms(r.colour_us) };
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}
