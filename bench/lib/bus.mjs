// One session bus for a whole bench run, as a desktop has: every program finds
// the same services, and none pays for starting a bus.
import path from 'node:path';
import { start, waitFor } from '../../tests/e2e/lib/proc.mjs';

// Starts dbus-daemon (its log under `dir`) and waits for its address.
export async function startBus(dir) {
  const bus = start('dbus-daemon', 'dbus-daemon', ['--session', '--nofork', '--print-address=3'],
    { stdio3: true, logBase: path.join(dir, 'dbus') });
  let text = '';
  bus.child.stdio[3].on('data', (d) => {
    text += d;
  });
  const address = await waitFor(() => (text.includes('\n') ? text.trim() : undefined),
    { timeout: 10000, what: 'the session bus' });
  return { bus, address };
}
