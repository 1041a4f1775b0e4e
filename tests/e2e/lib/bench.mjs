// The bench of one test file: a display with a window manager (Xvfb and
// openbox, or a headless Wayland compositor), the test store on the configured
// site port, and fresh homes for program runs. Everything it starts is stopped
// by stop(), which each test file calls in its after() hook.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildConfig } from './build.mjs';
import { startDisplay } from './display.mjs';
import { startCompositor, screenshot as waylandScreenshot } from './wayland.mjs';
import { startSite } from './site.mjs';
import { Home } from './home.mjs';
import { launchApp } from './app.mjs';
import { startDriver } from './webdriver.mjs';
import { screenshot } from './x11.mjs';
import { run, start, waitFor } from './proc.mjs';

export * from './build.mjs';
export { waitFor, sleep, run } from './proc.mjs';
export * as x11 from './x11.mjs';
export * as wayland from './wayland.mjs';

// The display the runner chose for files that run on either (VLM_E2E_DISPLAY).
const chosenDisplay = () => (process.env.VLM_E2E_DISPLAY === 'wayland' ? 'wayland' : 'x11');

export class Bench {
  constructor(name) {
    this.name = name;
    this.config = buildConfig();
    this.dir = path.join(this.config.artifacts, name);
    fs.rmSync(this.dir, { recursive: true, force: true });
    fs.mkdirSync(this.dir, { recursive: true });
    // Homes live under a short path: the runtime directory holds a Unix socket,
    // whose path may not exceed 107 bytes.
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-e2e-'));
    this.stoppers = [];
    this.testLaunches = [];
    this.homes = [];
    this.display = undefined;
    this.site = undefined;
  }

  get env() {
    return this.display.env;
  }

  // A fresh HOME with its XDG directories; `label` names its folder of artifacts.
  newHome(label = `home${this.homes.length + 1}`) {
    const home = new Home(path.join(this.tmp, label));
    home.label = label;
    this.homes.push(home);
    return home;
  }

  // Starts the program in `home` (a new one by default) and waits for its window
  // unless `wait` is false. `bus`, `wrap`: see launchApp. `before` runs just
  // before the program starts.
  async launch({ home = this.newHome(), args = [], wait = true, extraEnv, bus, wrap, before } = {}) {
    await this.ownAccessibilityBus();
    await before?.();
    const n = this.stoppers.length;
    const app = launchApp({ displayEnv: this.env, display: this.display, home, args, extraEnv, bus, wrap,
      logBase: path.join(this.dir, `${home.label}-vlm-desktop-${n}`) });
    this.stoppers.push(() => app.stop());
    if (wait) await app.window();
    return app;
  }

  // launch(), for a file whose tests each start with none of the program's
  // windows, whatever the test before did: stopTestLaunches(), after each
  // test, stops what these started.
  async launchForTest(opts) {
    const app = await this.launch(opts);
    this.testLaunches.push(app);
    return app;
  }

  async stopTestLaunches() {
    for (const app of this.testLaunches.splice(0)) if (app.running) await app.stop();
  }

  // A session bus of `home`'s own (with the recording notification server),
  // held open until the bench stops, as a desktop session's is; its address.
  async sessionBus(home) {
    const holder = start('bus', 'dbus-run-session', home.sessionArgs(['sleep', '3600']),
      { env: home.env(this.env), logBase: path.join(this.dir, `${home.label}-bus`) });
    this.stoppers.push(() => holder.stop());
    return waitFor(() => home.busAddress(), { what: 'the session bus' });
  }

  // Starts WebKitWebDriver and a session of the program with --automation.
  // `bus`: see startDriver.
  async session({ home = this.newHome(), args = [], bus } = {}) {
    await this.ownAccessibilityBus();
    const n = this.stoppers.length;
    const driver = await startDriver({ env: home.env(this.env), home, bus,
      logBase: path.join(this.dir, `${home.label}-webdriver-${n}`) });
    this.stoppers.push(() => driver.stop());
    const session = await driver.newSession(this.config.app, ['--automation', ...args]);
    this.stoppers.push(() => session.close());
    session.home = home;
    await session.waitForStart();
    return session;
  }

  // A program finds its accessibility bus through the display's AT_SPI_BUS
  // property before its own session; a property left by an earlier session
  // (gone, or another program's) would put it on the wrong bus or none.
  async ownAccessibilityBus() {
    if (this.display && this.display.kind !== 'wayland') await run('xprop', ['-root', '-remove', 'AT_SPI_BUS'], { env: this.env });
  }

  // A screenshot of a window (or the whole screen) kept among the artifacts; on
  // Wayland `id` is a window of wayland.views, or none for the whole screen.
  async screenshot(name, id = 'root') {
    const file = path.join(this.dir, `${name}.png`);
    if (this.display?.kind === 'wayland') return waylandScreenshot(this.env, file, id === 'root' ? undefined : id);
    return screenshot(this.env, file, id);
  }

  async stop() {
    for (const stop of this.stoppers.reverse()) {
      try {
        await stop();
      } catch {
        // keep stopping the rest
      }
    }
    this.stoppers = [];
    for (const home of this.homes) {
      // Keep what the program and the bench wrote, for a look after a failure.
      const keep = path.join(this.dir, home.label);
      for (const [from, to] of [[home.appDir, 'data'], [home.sessionDir, 'session'], [home.urlLog, 'opened-urls.log']]) {
        keepCopy(from, path.join(keep, to));
      }
    }
    if (this.site) await this.site.stop();
    if (this.display) await this.display.stop();
    fs.rmSync(this.tmp, { recursive: true, force: true });
  }
}

// Files larger than this are not kept (a test's 1 GB sparse file, say).
const KEEP_MAX_BYTES = 64 * 1024 * 1024;

// Copies `from` (a file or a folder tree) to `to` for a look after the run:
// regular files, folders and symbolic links (as links). What a test may leave
// there as hostile data — a FIFO, a socket, a device, an unreadable entry, a
// huge file — is left out, and nothing here stops the clean-up.
export function keepCopy(from, to) {
  let st;
  try {
    st = fs.lstatSync(from);
  } catch {
    return;
  }
  try {
    if (st.isDirectory()) {
      fs.mkdirSync(to, { recursive: true });
      for (const name of fs.readdirSync(from)) keepCopy(path.join(from, name), path.join(to, name));
    } else if (st.isSymbolicLink()) {
      fs.symlinkSync(fs.readlinkSync(from), to);
    } else if (st.isFile() && st.size <= KEEP_MAX_BYTES) {
      fs.copyFileSync(from, to);
    }
  } catch {
    // left out; the rest is still copied
  }
}

// Starts a bench for the test file `name`. With `site`, the store listens on the
// port of the configured site, with the configured certificate. `display`:
// 'x11', 'wayland' (with `compositor` 'sway' or 'weston'), true for the one the
// runner chose, false for none.
export async function startBench(name, { site = true, display = true, compositor = 'sway', siteOptions = {} } = {}) {
  const bench = new Bench(name);
  const kind = display === true ? chosenDisplay() : display;
  try {
    if (kind === 'wayland') bench.display = await startCompositor(path.join(bench.dir, 'display'), { compositor });
    else if (kind) bench.display = await startDisplay(path.join(bench.dir, 'display'));
    if (site) {
      const c = bench.config;
      bench.site = await startSite({ port: c.sitePort, certDir: c.certDir, dir: bench.dir, ...siteOptions });
    }
  } catch (err) {
    await bench.stop();
    throw err;
  }
  return bench;
}
