// A plain GTK window of the bench (lib/keyrec.py) that takes the focus and logs
// the key events it gets: for checking the key injectors, and as another
// window that holds the focus.
import fs from 'node:fs';
import path from 'node:path';
import { E2E_DIR } from './build.mjs';
import { start, waitFor, Fatal } from './proc.mjs';

// Starts it on the bench's display and waits until it has the focus. `bus`:
// the session bus it joins, when it should share a program's.
export async function startKeyRecorder(bench, name, { bus } = {}) {
  const dir = path.join(bench.tmp, name);
  fs.mkdirSync(dir, { recursive: true });
  const log = path.join(dir, 'keys.jsonl');
  const env = { ...bench.env, HOME: dir };
  if (bus) env.DBUS_SESSION_BUS_ADDRESS = bus;
  const proc = start(name, process.env.VLM_PYTHON_GI || '/usr/bin/python3',
    [path.join(E2E_DIR, 'lib', 'keyrec.py'), '--log', log, '--ready', path.join(dir, 'ready')],
    { env, logBase: path.join(bench.dir, name) });
  bench.stoppers.push(() => proc.stop());
  await waitFor(() => {
    if (!proc.running) throw new Fatal(`${name} exited: ${proc.stderr()}`);
    return fs.existsSync(path.join(dir, 'ready'));
  }, { what: `${name} to have the focus` });
  return {
    proc,
    log,
    read: () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)),
    clear: () => fs.writeFileSync(log, ''),
  };
}
