// A private X display for one test file: Xvfb on a display number it picks
// itself (-displayfd, so parallel runs never collide) and openbox on it, so
// maximize, fullscreen and focus behave as on a desktop.
import fs from 'node:fs';
import path from 'node:path';
import { start, run, waitFor, Fatal } from './proc.mjs';

export const SCREEN = { width: 1920, height: 1080, depth: 24 };

export async function startDisplay(dir, { wm = true } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const xvfb = start('Xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0',
    `${SCREEN.width}x${SCREEN.height}x${SCREEN.depth}`, '-nolisten', 'tcp', '-noreset'],
  { logBase: path.join(dir, 'xvfb'), stdio3: true, env: { ...process.env } });
  let text = '';
  xvfb.child.stdio[3].on('data', (d) => {
    text += d;
  });
  const number = await waitFor(() => {
    const m = /^(\d+)\n/.exec(text);
    if (m) return m[1];
    if (!xvfb.running) throw new Fatal(`Xvfb exited: ${xvfb.stderr()}`);
    return undefined;
  }, { timeout: 20000, what: 'Xvfb to report its display' });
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
