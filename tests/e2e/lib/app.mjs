// Running the program itself: in a home of its own, inside its own D-Bus session.
import path from 'node:path';
import { buildConfig } from './build.mjs';
import { start, waitFor, Fatal } from './proc.mjs';
import { findWindows, geometry, windowAction } from './x11.mjs';
import { views, command } from './wayland.mjs';

export class App {
  constructor(proc, env, home, display) {
    this.proc = proc;
    this.env = env;
    this.home = home;
    this.wayland = display?.kind === 'wayland';
  }

  get pid() {
    return this.proc.pid;
  }

  get running() {
    return this.proc.running;
  }

  stdout() { return this.proc.stdout(); }
  stderr() { return this.proc.stderr(); }

  // The main window: the visible window titled "Velmora" (one program per
  // display); on Wayland sway's window id.
  async window({ timeout = 30000 } = {}) {
    return waitFor(async () => {
      const id = this.wayland ? (await views(this.env, { name: '^Velmora$' }))[0]?.id
        : (await findWindows(this.env, { name: '^Velmora$' }))[0];
      if (id === undefined && !this.running) {
        throw new Fatal(`the program exited (${this.proc.exitCode ?? this.proc.signal}): ${this.stderr()}`);
      }
      return id;
    }, { timeout, what: 'the program\'s window' });
  }

  async geometry() {
    return geometry(this.env, await this.window());
  }

  // Closes the main window as its title bar's close button does (WM_DELETE_WINDOW)
  // and waits for the program to end; resolves {code, signal}.
  async close({ timeout = 20000 } = {}) {
    const id = await this.window();
    if (this.wayland) await command(this.env, id, 'kill'); // xdg_toplevel.close
    else await windowAction(this.env, id, 'close');
    return this.exited({ timeout });
  }

  // Resolves {code, signal} once the program has ended by itself.
  async exited({ timeout = 20000 } = {}) {
    return waitFor(() => (this.running ? undefined : { code: this.proc.exitCode, signal: this.proc.signal }),
      { timeout, what: 'the program to exit' });
  }

  stop() {
    return this.proc.stop();
  }
}

// Starts the program with `args` in `home` on the display of `displayEnv`.
// Output goes to `<logBase>.out/.err`. By default it gets a session bus of its
// own; with `bus` (an address) it runs directly on that bus instead: another
// run's bus, or one that does not exist. Then `proc.pid` is the program's own.
// `wrap`: a command line the whole is run under (its last argument followed
// by the program's command line).
export function launchApp({ displayEnv, display, home, args = [], logBase, extraEnv = {}, bus, wrap = [] }) {
  const { app } = buildConfig();
  if (!app) throw new Fatal('the program was not built');
  const env = home.env(displayEnv, extraEnv);
  const log = { env, logBase: logBase || path.join(home.root, 'vlm-desktop') };
  if (bus !== undefined) env.DBUS_SESSION_BUS_ADDRESS = bus;
  const argv = bus !== undefined ? [app, ...args] : ['dbus-run-session', ...home.sessionArgs([app, ...args])];
  const [cmd, ...rest] = [...wrap, ...argv];
  const proc = start('vlm-desktop', cmd, rest, log);
  return new App(proc, env, home, display);
}
