// The accessibility tree (AT-SPI) of a program on the test display: menus with
// their labels, shortcuts and check marks, dialogs with their texts. The
// program's session bus carries the accessibility bus, so `bus` is its address.
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { E2E_DIR } from './build.mjs';
import { run, waitFor, Proc, Fatal } from './proc.mjs';

// Why the accessibility tree cannot be read here, or '' when it can.
export function a11yUnavailable() {
  const py = process.env.VLM_PYTHON_GI || '/usr/bin/python3';
  const r = spawnSync(py, ['-c', "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"]);
  if (r.status !== 0) return 'no AT-SPI for Python (gir1.2-atspi-2.0)';
  const launcher = spawnSync('sh', ['-c', 'test -x /usr/libexec/at-spi-bus-launcher || command -v at-spi-bus-launcher']);
  return launcher.status === 0 ? '' : 'no accessibility bus launcher (at-spi2-core)';
}

// The accessibility bus of the session on `bus`, asked of the session itself:
// the display's AT_SPI_BUS property may name another session's.
async function accessibilityBus(env, bus) {
  const r = await run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
    '--method', 'org.a11y.Bus.GetAddress'], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus } });
  const m = /^\('(.*)',\)$/.exec(r.stdout.trim());
  if (r.code !== 0 || !m) throw new Error(`no accessibility bus: ${r.stderr || r.stdout}`);
  return m[1];
}

// With `press`, the first button of that name is pressed first.
export async function accessibleTree(env, bus, { app = 'Velmora', press } = {}) {
  const args = [path.join(E2E_DIR, 'lib', 'a11y.py'), app, ...(press ? ['--press', press] : [])];
  const r = await run(process.env.VLM_PYTHON_GI || '/usr/bin/python3', args,
    { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus, AT_SPI_BUS_ADDRESS: await accessibilityBus(env, bus) } });
  if (r.code !== 0) throw new Error(`a11y.py: ${r.stderr || r.code}`);
  return JSON.parse(r.stdout);
}

// Depth-first search of a tree from accessibleTree.
export function findNodes(tree, test) {
  const out = [];
  const walk = (n) => {
    if (test(n)) out.push(n);
    for (const c of n.children ?? []) walk(c);
  };
  walk(tree);
  return out;
}

// Says on the session on `bus` that a screen reader is on, as one says when it
// starts (org.a11y.Status.ScreenReaderEnabled); programs started after read it.
export async function screenReaderOn(env, bus) {
  const r = await run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
    '--method', 'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'ScreenReaderEnabled', '<true>'],
  { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus } });
  if (r.code !== 0) throw new Error(`no accessibility status to set: ${r.stderr || r.stdout}`);
}

// What a screen reader meets in the page (lib/a11y_page.py), on the session on `bus`.
async function pageEnv(env, bus) {
  return { ...env, DBUS_SESSION_BUS_ADDRESS: bus, AT_SPI_BUS_ADDRESS: await accessibilityBus(env, bus) };
}

async function askPage(env, bus, args, app = 'Velmora') {
  const r = await run(process.env.VLM_PYTHON_GI || '/usr/bin/python3',
    [path.join(E2E_DIR, 'lib', 'a11y_page.py'), app, ...args], { env: await pageEnv(env, bus) });
  if (r.code !== 0) throw new Error(`a11y_page.py: ${r.stderr || r.code}`);
  return JSON.parse(r.stdout);
}

// The object with the keyboard focus ({role, name, text, states, attributes,
// in_page}), or null.
export const focusedObject = (env, bus) => askPage(env, bus, ['focused']);

// Every object of `role` ('entry', 'table', ...) in the page.
export const pageObjects = (env, bus, role) => askPage(env, bus, ['find', role]);

// Records accessibility events of `types` ('object:state-changed:focused', ...)
// from now on: `seen()` lists them so far ({type, detail1, source, any_data}),
// `waitFor(test, what)` waits for one that passes, `stop()` ends the recording.
export async function recordEvents(env, bus, types) {
  const child = spawn(process.env.VLM_PYTHON_GI || '/usr/bin/python3',
    [path.join(E2E_DIR, 'lib', 'a11y_page.py'), 'Velmora', 'events', ...types],
    { env: await pageEnv(env, bus), stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  const proc = new Proc('a11y-events', child);
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  await waitFor(() => {
    if (!proc.running) throw new Fatal(`a11y_page.py events: ${err}`);
    return out.startsWith('ready\n');
  }, { timeout: 10000, what: 'the event recorder to listen' });
  const seen = () => out.split('\n').slice(1).filter(Boolean).map((l) => JSON.parse(l));
  return {
    seen,
    waitFor: (test, what) => waitFor(() => seen().find(test), { timeout: 10000, what }),
    async stop() {
      child.stdin.end();
      await proc.stop({ grace: 2000 });
    },
  };
}
