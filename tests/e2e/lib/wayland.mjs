// A private Wayland session for one test file: a headless compositor with a
// 1920×1080 output, and for sway the bench's key injector with its one virtual
// keyboard. sway tells focus, app_id and sizes through swaymsg and takes
// screenshots through grim; weston maximizes windows (sway never maximizes a
// floating one) but has no seat, so nothing can type there.
//
// A compositor will not run as root: when the tests run as root (CI), it runs
// as an unprivileged user (VLM_E2E_WAYLAND_USER, else `vlm` where that user
// exists, else `nobody`) in a runtime directory of its own, 0700 and owned by
// that user. The programs under test stay root and reach its socket through an
// absolute WAYLAND_DISPLAY: root passes the directory's permissions. Run as a
// normal user, everything is that user's and nobody switches.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { buildConfig } from './build.mjs';
import { start, run, waitFor, Fatal } from './proc.mjs';
import { SCREEN } from './display.mjs';

const TOOLS = { sway: ['sway', 'swaymsg', 'grim'], weston: ['weston'] };

function onPath(tool) {
  return (process.env.PATH || '').split(':').some((d) => d && fs.existsSync(path.join(d, tool)));
}

// uid and gid of `name`, or undefined when there is no such user.
function account(name) {
  try {
    const id = (flag) => Number(execFileSync('id', [flag, name], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim());
    return { name, uid: id('-u'), gid: id('-g') };
  } catch {
    return undefined;
  }
}

// Who runs the compositor: this process's user, or when that is root another one.
function compositorUser() {
  if (process.geteuid() !== 0) return undefined;
  const wanted = process.env.VLM_E2E_WAYLAND_USER;
  if (wanted) return account(wanted);
  return account('vlm') || account('nobody');
}

// Why the Wayland bench cannot run here, or '' when it can.
export function waylandUnavailable({ compositor = 'sway', needInject = compositor === 'sway' } = {}) {
  const missing = TOOLS[compositor].filter((t) => !onPath(t));
  if (missing.length) return `no Wayland compositor: ${missing.join(', ')} not installed (run scripts/install-deps)`;
  if (process.geteuid() === 0) {
    if (!compositorUser()) return `no user to run ${compositor} as (VLM_E2E_WAYLAND_USER=${process.env.VLM_E2E_WAYLAND_USER})`;
    if (!onPath('setpriv')) return 'setpriv (util-linux) is needed to run the compositor unprivileged';
  }
  if (needInject && !buildConfig().injectWayland) return 'vlm-inject-wayland was not built';
  return '';
}

const SWAY_CONFIG = `# The bench's sway: one output, no bar, no X server. Every window floats, so
# it keeps the size it asks for; an activation with a valid token moves the focus.
xwayland disable
output HEADLESS-1 resolution ${SCREEN.width}x${SCREEN.height} position 0 0
focus_on_window_activation focus
for_window [app_id=".*"] floating enable
for_window [title=".*"] floating enable
`;

const WESTON_CONFIG = `[core]
idle-time=0
require-input=false
[shell]
panel-position=none
locking=false
`;

// The compositor's runtime directory: short (it holds sockets) and reachable by
// its user, so not inside the bench's own 0700 temporary folder.
function runtimeDir(user) {
  const dir = fs.mkdtempSync('/tmp/vlm-wl-');
  if (user) fs.chownSync(dir, user.uid, user.gid);
  fs.chmodSync(dir, 0o700);
  return dir;
}

function writeOwned(file, text, user) {
  fs.writeFileSync(file, text);
  if (user) fs.chownSync(file, user.uid, user.gid);
}

function accepts(socket) {
  return new Promise((resolve) => {
    const c = net.connect({ path: socket });
    c.once('connect', () => {
      c.destroy();
      resolve(true);
    });
    c.once('error', () => resolve(false));
  });
}

// `cmd args` as `user`, or as this process's user when none is given.
function asUser(user, cmd, args) {
  if (!user) return [cmd, args];
  return ['setpriv', ['--reuid', String(user.uid), '--regid', String(user.gid), '--clear-groups', '--', cmd, ...args]];
}

export async function startCompositor(dir, { compositor = 'sway' } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const user = compositorUser();
  const runDir = runtimeDir(user);
  const env = {
    PATH: process.env.PATH, LANG: process.env.LANG || 'C.UTF-8',
    HOME: runDir, XDG_RUNTIME_DIR: runDir,
    WLR_BACKENDS: 'headless', WLR_RENDERER: 'pixman', WLR_LIBINPUT_NO_DEVICES: '1', WLR_HEADLESS_OUTPUTS: '1',
  };
  let cmd;
  let socketName;
  if (compositor === 'sway') {
    writeOwned(path.join(runDir, 'sway.conf'), SWAY_CONFIG, user);
    cmd = asUser(user, 'sway', ['-c', path.join(runDir, 'sway.conf')]);
  } else {
    socketName = 'wayland-vlm';
    writeOwned(path.join(runDir, 'weston.ini'), WESTON_CONFIG, user);
    cmd = asUser(user, 'weston', ['--backend=headless-backend.so', `--socket=${socketName}`,
      `--width=${SCREEN.width}`, `--height=${SCREEN.height}`, `--config=${path.join(runDir, 'weston.ini')}`]);
  }
  const proc = start(compositor, cmd[0], cmd[1], { env, logBase: path.join(dir, compositor) });
  const stoppers = [async () => {
    await proc.stop();
    fs.rmSync(runDir, { recursive: true, force: true });
  }];
  const session = {
    kind: 'wayland', compositor, user: user?.name, runDir,
    env: undefined,
    async stop() {
      for (const s of stoppers.reverse()) await s().catch(() => {});
    },
  };
  try {
    // Ready once its socket answers (and, for sway, its IPC knows the output).
    const files = () => fs.readdirSync(runDir);
    const socket = await waitFor(() => {
      if (!proc.running) throw new Fatal(`${compositor} exited (${proc.exitCode}): ${proc.stderr().slice(-2000)}`);
      const name = socketName ?? files().find((f) => /^wayland-\d+$/.test(f));
      return name && files().includes(`${name}.lock`) && fs.existsSync(path.join(runDir, name)) && path.join(runDir, name);
    }, { timeout: 20000, what: `${compositor} to make its socket` });
    // GTK wants a runtime directory even with an absolute WAYLAND_DISPLAY: the
    // bench's clients get one of their own (a program's home brings its own).
    const clientRun = path.join(dir, 'run');
    fs.mkdirSync(clientRun, { recursive: true, mode: 0o700 });
    const clientEnv = { ...process.env, WAYLAND_DISPLAY: socket, GDK_BACKEND: 'wayland', XDG_SESSION_TYPE: 'wayland',
      XDG_RUNTIME_DIR: clientRun };
    delete clientEnv.DISPLAY;
    if (compositor === 'sway') {
      clientEnv.SWAYSOCK = await waitFor(() => {
        const ipc = files().find((f) => /^sway-ipc\..*\.sock$/.test(f));
        return ipc && path.join(runDir, ipc);
      }, { timeout: 20000, what: 'sway\'s IPC socket' });
      await waitFor(async () => {
        const r = await run('swaymsg', ['-t', 'get_outputs', '--raw'], { env: clientEnv });
        return r.code === 0 && JSON.parse(r.stdout).some((o) => o.active);
      }, { timeout: 20000, what: 'sway\'s output' });
    } else {
      await waitFor(() => accepts(socket), { timeout: 20000, what: 'weston to take clients' });
    }
    session.env = clientEnv;
    if (compositor === 'sway' && buildConfig().injectWayland) {
      const injector = start('vlm-inject-wayland', buildConfig().injectWayland, ['--serve', path.join(dir, 'inject.sock')],
        { env: clientEnv, logBase: path.join(dir, 'inject') });
      stoppers.push(() => injector.stop());
      await waitFor(() => {
        if (!injector.running) throw new Fatal(`vlm-inject-wayland exited: ${injector.stderr()}`);
        return injector.stdout().includes('ready\n');
      }, { timeout: 20000, what: 'the key injector\'s keyboard' });
      session.injectSocket = path.join(dir, 'inject.sock');
    }
  } catch (err) {
    await session.stop();
    throw err;
  }
  return session;
}

// ---- sway: windows, focus, window actions

async function swaymsg(env, args) {
  const r = await run('swaymsg', ['--raw', ...args], { env });
  if (r.code !== 0) throw new Error(`swaymsg ${args.join(' ')}: ${r.stderr || r.stdout}`);
  return JSON.parse(r.stdout);
}

// Every window of the session: id, name (title), app_id, pid, focused, rect
// (on the output, with decorations), window_rect (the client's part of it,
// relative), fullscreen_mode, visible.
export async function views(env, { name, appId, pid } = {}) {
  const out = [];
  const walk = (n) => {
    if (n.type === 'con' || n.type === 'floating_con') {
      if (n.app_id !== undefined && n.pid) out.push(n);
    }
    for (const c of [...(n.nodes || []), ...(n.floating_nodes || [])]) walk(c);
  };
  walk(await swaymsg(env, ['-t', 'get_tree']));
  return out.filter((v) => (name === undefined || new RegExp(name).test(v.name ?? '')) &&
    (appId === undefined || v.app_id === appId) && (pid === undefined || v.pid === pid));
}

export async function waitForView(env, criteria, { timeout = 30000, what } = {}) {
  return waitFor(async () => (await views(env, criteria))[0],
    { timeout, what: what || `a window ${JSON.stringify(criteria)}` });
}

export async function focused(env) {
  return (await views(env)).find((v) => v.focused);
}

// A sway command for one window: `fullscreen enable`, `resize set 1000 700`, `focus`, `kill`...
export async function command(env, id, cmd) {
  const [r] = await swaymsg(env, [`[con_id=${id}]`, cmd]);
  if (!r?.success) throw new Error(`swaymsg [con_id=${id}] ${cmd}: ${JSON.stringify(r)}`);
}

// The client area's size as the program sees it.
export const clientSize = (v) => ({ width: v.window_rect.width, height: v.window_rect.height });

// A PNG of the output, or of one window's rectangle.
export async function screenshot(env, file, view) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const args = view ? ['-g', `${view.rect.x},${view.rect.y} ${view.rect.width}x${view.rect.height}`, file] : [file];
  const r = await run('grim', args, { env });
  if (r.code !== 0) throw new Error(`grim: ${r.stderr}`);
  return file;
}

// ---- keys, through the session's injector

export async function inject(session, args) {
  const bin = buildConfig().injectWayland;
  if (!bin || !session.injectSocket) throw new Error('the session has no key injector');
  const r = await run(bin, ['--socket', session.injectSocket, ...args], { env: session.env });
  if (r.code !== 0) throw new Error(`vlm-inject-wayland ${args.join(' ')}: ${r.stderr || r.code}`);
  return r.stdout;
}

export function typeKeys(session, text, { gap = 10, enter = false, delay = 0 } = {}) {
  const args = ['--delay', String(delay), '--gap', String(gap), '--type', text];
  if (enter) args.push('--enter');
  return inject(session, args);
}

export function pressKeys(session, chords, { gap = 30 } = {}) {
  return inject(session, ['--gap', String(gap), '--keys', chords]);
}

// A fresh activation token, as a launcher asks the compositor for one: from a
// window of its own that has the focus for a moment and then goes.
export async function activationToken(session) {
  const r = await run(buildConfig().injectWayland, ['--activation-token'], { env: session.env });
  if (r.code !== 0) throw new Error(`no activation token: ${r.stderr}`);
  return r.stdout.trim();
}
