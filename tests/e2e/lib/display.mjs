// A private X display for one test file: Xvfb on a display number of its own
// and openbox on it, so maximize, fullscreen and focus behave as on a desktop.
//
// The number is the machine's, not only this network namespace's: the page's
// process, in its sandbox, has no network of its own and reaches the display
// through /tmp/.X11-unix/X<n> alone, and an X server started with -displayfd
// in another namespace (where the same number is free) would take that socket
// over. Xvfb's lock file (/tmp/.X<n>-lock, which -displayfd skips) keeps a
// number to one server; the numbers start well above those -displayfd picks.
import fs from 'node:fs';
import path from 'node:path';
import { start, run, waitFor, Fatal } from './proc.mjs';

export const SCREEN = { width: 1920, height: 1080, depth: 24 };

const FIRST_DISPLAY = 100;
const DISPLAYS = 800;

// Starts Xvfb on the first free number from a place of this process's own;
// resolves { xvfb, number } once it answers.
async function startXvfb(dir) {
  const first = FIRST_DISPLAY + (process.pid % DISPLAYS);
  for (let i = 0; i < DISPLAYS; i++) {
    const number = FIRST_DISPLAY + ((first - FIRST_DISPLAY + i) % DISPLAYS);
    // A socket without a lock: a server that takes no lock holds it.
    if (fs.existsSync(`/tmp/.X11-unix/X${number}`) && !fs.existsSync(`/tmp/.X${number}-lock`)) continue;
    const xvfb = start('Xvfb', 'Xvfb', [`:${number}`, '-screen', '0',
      `${SCREEN.width}x${SCREEN.height}x${SCREEN.depth}`, '-nolisten', 'tcp', '-noreset'],
    { logBase: path.join(dir, 'xvfb'), env: { ...process.env } });
    const env = { ...process.env, DISPLAY: `:${number}` };
    const up = await waitFor(async () => {
      if (!xvfb.running) return 'taken';
      // Our own server answers once its socket is there (it is still running).
      if (!fs.existsSync(`/tmp/.X11-unix/X${number}`)) return undefined;
      const r = await run('xprop', ['-root', '-len', '0'], { env });
      return r.code === 0 && xvfb.running ? 'up' : undefined;
    }, { timeout: 20000, what: `Xvfb to answer on :${number}` });
    if (up === 'up') return { xvfb, number };
    if (!/already active|Cannot establish any listening sockets/.test(xvfb.stderr())) {
      throw new Fatal(`Xvfb exited: ${xvfb.stderr()}`);
    }
  }
  throw new Fatal('no free X display number');
}

export async function startDisplay(dir, { wm = true } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const { xvfb, number } = await startXvfb(dir);
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;

  let openbox;
  if (wm) {
    const home = path.join(dir, 'wm-home');
    fs.mkdirSync(home, { recursive: true });
    openbox = start('openbox', 'openbox', ['--sm-disable'],
      { logBase: path.join(dir, 'openbox'), env: { ...env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') } });
    // openbox is ready once it has claimed the screen as the EWMH window manager.
    await waitFor(async () => {
      if (!openbox.running) throw new Fatal(`openbox exited: ${openbox.stderr()}`);
      const r = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
      return r.code === 0 && /window id # 0x/.test(r.stdout);
    }, { timeout: 20000, what: 'openbox to manage the screen' });
  }

  return {
    display,
    env,
    async stop() {
      if (openbox) await openbox.stop();
      await xvfb.stop();
    },
  };
}
