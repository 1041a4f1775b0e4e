// Looking at windows on the test display, taking screenshots, and sending keys
// and window-manager actions through vlm-inject.
import fs from 'node:fs';
import path from 'node:path';
import { buildConfig } from './build.mjs';
import { run, waitFor } from './proc.mjs';

async function ok(cmd, args, env) {
  const r = await run(cmd, args, { env });
  if (r.code !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr || r.stdout || r.code}`);
  return r.stdout;
}

// Visible top-level windows matching all given criteria: `name` (a regular
// expression for the title), `className` (WM_CLASS), `pid`.
export async function findWindows(env, { name, className, pid } = {}) {
  const args = ['search', '--onlyvisible'];
  if (name !== undefined) args.push('--name', name);
  if (className !== undefined) args.push('--class', className);
  if (pid !== undefined) args.push('--pid', String(pid));
  if (name === undefined && className === undefined && pid === undefined) args.push('--name', '.*');
  const r = await run('xdotool', args, { env });
  // xdotool exits 1 when nothing matches.
  return r.stdout.split('\n').filter(Boolean).map(Number);
}

export async function waitForWindow(env, criteria, { timeout = 30000, what } = {}) {
  return waitFor(async () => (await findWindows(env, criteria))[0],
    { timeout, what: what || `a window ${JSON.stringify(criteria)}` });
}

// The window's client area on screen (frame excluded), and the frame extents.
export async function geometry(env, id) {
  const out = await ok('xwininfo', ['-id', String(id)], env);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
  const g = {
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
    width: num('Width'), height: num('Height'), mapped: /Map State: IsViewable/.test(out),
  };
  const fr = await run('xprop', ['-id', String(id), '_NET_FRAME_EXTENTS'], { env });
  const m = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(fr.stdout);
  g.frame = m ? { left: +m[1], right: +m[2], top: +m[3], bottom: +m[4] } : undefined;
  return g;
}

export async function title(env, id) {
  const out = await ok('xprop', ['-id', String(id), '_NET_WM_NAME', 'WM_NAME'], env);
  const m = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(out) || /WM_NAME\(\w+\) = "(.*)"/.exec(out);
  return m ? JSON.parse(`"${m[1]}"`) : undefined;
}

export async function wmClass(env, id) {
  const out = await ok('xprop', ['-id', String(id), 'WM_CLASS'], env);
  return [...out.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

// _NET_WM_STATE atoms without their prefix: MAXIMIZED_VERT, FULLSCREEN, HIDDEN...
export async function wmState(env, id) {
  const out = await ok('xprop', ['-id', String(id), '_NET_WM_STATE'], env);
  return [...out.matchAll(/_NET_WM_STATE_(\w+)/g)].map((m) => m[1]);
}

// The process that owns a window (_NET_WM_PID): the program itself, where a
// launch's own pid is its dbus-run-session.
export async function windowPid(env, id) {
  return Number((await ok('xdotool', ['getwindowpid', String(id)], env)).trim());
}

export async function activeWindow(env) {
  const r = await run('xdotool', ['getactivewindow'], { env });
  return r.code === 0 ? Number(r.stdout.trim()) : undefined;
}

export async function activate(env, id) {
  await ok('xdotool', ['windowactivate', '--sync', String(id)], env);
}

export async function minimize(env, id) {
  await ok('xdotool', ['windowminimize', '--sync', String(id)], env);
}

// A PNG of one window (or of the whole screen with id 'root'), kept under `file`.
export async function screenshot(env, file, id = 'root') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await ok('import', ['-window', String(id), file], env);
  return file;
}

// Runs vlm-inject with `args` on the display of `env`.
export async function inject(env, args) {
  const bin = buildConfig().inject;
  if (!bin) throw new Error('vlm-inject was not built');
  return ok(bin, args, env);
}

export function typeKeys(env, text, { gap = 10, enter = false, delay = 0 } = {}) {
  const args = ['--delay', String(delay), '--gap', String(gap), '--type', text];
  if (enter) args.push('--enter');
  return inject(env, args);
}

export function pressKeys(env, chords, { gap = 30 } = {}) {
  return inject(env, ['--gap', String(gap), '--keys', chords]);
}

// close | maximize | unmaximize | fullscreen | unfullscreen, through the window manager.
export function windowAction(env, id, action) {
  return inject(env, ['--window', String(id), action]);
}
