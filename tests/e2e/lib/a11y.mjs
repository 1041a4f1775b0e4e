// The accessibility tree (AT-SPI) of a program on the test display: menus with
// their labels, shortcuts and check marks, dialogs with their texts. The
// program's session bus carries the accessibility bus, so `bus` is its address.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { E2E_DIR } from './build.mjs';
import { run } from './proc.mjs';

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
export async function accessibleTree(env, bus, { app = 'com.velmora.desktop', press } = {}) {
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
