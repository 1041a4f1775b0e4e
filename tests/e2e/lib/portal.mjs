// A session bus of a test's own with a desktop portal on it (lib/portal.py):
// the appearance setting and the network monitor, which the test changes live.
// The program runs on that bus (launch or session with `bus`), told to use the
// portal as a sandboxed program would be.
import fs from 'node:fs';
import path from 'node:path';
import { E2E_DIR } from './build.mjs';
import { start, run, waitFor, Fatal } from './proc.mjs';

const CONTROL = ['--dest', 'org.freedesktop.portal.Desktop', '--object-path', '/com/example/VelmoraBench/Portal'];

// Starts the bus (with the recording notification server) and the portal for
// `home`; everything is stopped with the bench. `colorScheme`: 0 no
// preference, 1 dark, 2 light.
export async function startPortal(bench, home, { colorScheme = 0 } = {}) {
  const env = home.env(bench.env);
  const bus = await bench.sessionBus(home);
  const ready = path.join(home.sessionDir, 'portal.ready');
  const log = path.join(home.sessionDir, 'portal.jsonl');
  const portal = start('portal', process.env.VLM_PYTHON_GI || '/usr/bin/python3',
    [path.join(E2E_DIR, 'lib', 'portal.py'), '--ready', ready, '--color-scheme', String(colorScheme), '--log', log],
    { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus }, logBase: path.join(bench.dir, `${home.label}-portal`) });
  bench.stoppers.push(() => portal.stop());
  await waitFor(() => {
    if (!portal.running) throw new Fatal(`the portal exited: ${portal.stderr()}`);
    return fs.existsSync(ready);
  }, { what: 'the portal to own its name' });

  // The program and its web processes ask GLib's portal network monitor. Debian
  // 12's GLib (2.74) takes "use the portals" from GTK_USE_PORTAL, Debian 13's
  // (2.84) from GIO_USE_PORTALS only.
  const own = home.env.bind(home);
  home.env = (display, extra = {}) => own(display,
    { GTK_USE_PORTAL: '1', GIO_USE_PORTALS: '1', GIO_USE_NETWORK_MONITOR: 'portal', ...extra });

  const control = async (method, value) => {
    const r = await run('gdbus', ['call', '--session', ...CONTROL, '--method', `com.example.VelmoraBench.Portal.${method}`, value],
      { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus } });
    if (r.code !== 0) throw new Error(`portal ${method}: ${r.stderr}`);
  };
  const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return {
    bus,
    setColorScheme: (value) => control('SetColorScheme', String(value)),
    setNetwork: (available) => control('SetNetwork', available ? 'true' : 'false'),
    calls,
  };
}
