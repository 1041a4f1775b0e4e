// One running instance per user: a second launch hands over and ends at once,
// the first window comes forward, a crowd of simultaneous launches leaves one
// instance, and a socket left behind by a killed instance does not block the
// next start.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run, x11 } from './lib/bench.mjs';
import { start } from './lib/proc.mjs';
import { gate } from './lib/gate.mjs';
import { startKeyRecorder } from './lib/keyrec.mjs';

const SOCKET = 'com_velmora_desktop_si.sock';
const CROWD = 20;

describe('single instance', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('shell-instance');
  });
  after(async () => {
    await bench?.stop();
  });

  // Each test starts on an empty screen, however the one before it ended: the
  // program's windows are found by their title.
  const launch = (opts) => bench.launchForTest(opts);
  afterEach(async () => {
    await bench.stopTestLaunches();
    await waitFor(async () => (await mainWindows()).length === 0, { what: 'the program\'s windows to go' });
  });

  const mainWindows = () => x11.findWindows(bench.env, { name: '^Velmora$' });

  // A second launch runs straight on the first one's session bus, so what is
  // timed is the program and not the start of a bench session.
  async function secondLaunch(home, args = [], extraEnv = {}) {
    const t0 = Date.now();
    const app = await launch({ home, args, wait: false, bus: home.busAddress(), extraEnv });
    const end = await app.exited({ timeout: 15000 }).catch(() => {
      throw new Error(`the second launch is still running after 15 s: ${app.stderr()}`);
    });
    return { ...end, ms: Date.now() - t0, app };
  }

  // A plain window of the bench that takes the keyboard focus.
  async function focusThief(home) {
    const { proc } = await startKeyRecorder(bench, `${home.label}-thief`, { bus: home.busAddress() });
    return { proc, id: await x11.waitForWindow(bench.env, { name: '^vlm-keyrec$' }) };
  }

  test('a second launch exits 0 within a second, opens no window, leaves the state file alone, and brings the first window forward', async () => {
    const home = bench.newHome('second');
    // A first run leaves a .window-state.json behind.
    const earlier = await launch({ home });
    assert.equal((await earlier.close()).code, 0);
    const stateFile = home.file('.window-state.json');
    assert.ok(fs.existsSync(stateFile), 'the first run wrote its window state');

    let since = await bench.site.mark();
    const first = await launch({ home });
    const id = await first.window();
    await bench.site.waitForRequest((e) => e.path === '/workspace', { since, timeout: 30000 });
    const placed = await x11.geometry(bench.env, id);
    const socket = path.join(home.runtimeDir, SOCKET);
    assert.ok(fs.statSync(socket).isSocket(), `the guard listens on ${socket}`);
    const state = { text: fs.readFileSync(stateFile, 'utf8'), mtime: fs.statSync(stateFile).mtimeMs };

    // Minimized: the second launch un-minimizes and focuses it.
    await x11.minimize(bench.env, id);
    await waitFor(async () => (await x11.wmState(bench.env, id)).includes('HIDDEN'), { what: 'the window to be minimized' });
    since = await bench.site.mark();
    // Arguments that are not options are handed over (and ignored there), one that
    // looks like an option after "--" as well.
    const second = await secondLaunch(home, ['https://example.invalid/page', 'notes.txt', '--', '--new-window']);
    assert.deepEqual([second.code, second.signal], [0, null], second.app.stderr());
    assert.ok(second.ms < 1000, `the second launch took ${second.ms} ms`);
    await waitFor(async () => !(await x11.wmState(bench.env, id)).includes('HIDDEN') &&
      await x11.activeWindow(bench.env) === id, { timeout: 10000, what: 'the first window to be un-minimized and focused' });
    assert.deepEqual(await mainWindows(), [id], 'no second window');
    // (openbox animates the way back from the task bar)
    const rect = (g) => [g.x, g.y, g.width, g.height];
    await waitFor(async () => JSON.stringify(rect(await x11.geometry(bench.env, id))) === JSON.stringify(rect(placed)),
      { timeout: 10000, what: `the window back where it was: ${rect(placed)}` });

    // Not minimized, another window focused: it is only focused; size,
    // position and page stay.
    const thief = await focusThief(home);
    assert.notEqual(await x11.activeWindow(bench.env), id);
    const third = await secondLaunch(home);
    assert.deepEqual([third.code, third.signal], [0, null], third.app.stderr());
    assert.ok(third.ms < 1000, `the third launch took ${third.ms} ms`);
    await waitFor(async () => await x11.activeWindow(bench.env) === id,
      { timeout: 10000, what: 'the first window to take the focus back' });
    assert.deepEqual(rect(await x11.geometry(bench.env, id)), rect(placed), 'size and place stay');
    assert.ok(!(await x11.wmState(bench.env, id)).includes('MAXIMIZED_VERT'));
    assert.deepEqual(await mainWindows(), [id]);
    const loads = (await bench.site.log({ since })).filter((e) => ['/workspace', '/robots.txt'].includes(e.path));
    assert.deepEqual(loads, [], 'the page was not loaded again');
    await thief.proc.stop();

    assert.ok(first.running, 'the first instance still runs');
    assert.equal(fs.readFileSync(stateFile, 'utf8'), state.text, '.window-state.json is untouched');
    assert.equal(fs.statSync(stateFile).mtimeMs, state.mtime, '.window-state.json was not rewritten');
    assert.equal((await first.close()).code, 0);
  });

  test('the launcher\'s startup id (DESKTOP_STARTUP_ID) of a second launch reaches the running window, which comes forward', async () => {
    const home = bench.newHome('startup-id');
    const first = await launch({ home });
    const id = await first.window();
    const thief = await focusThief(home);
    assert.notEqual(await x11.activeWindow(bench.env), id);
    const startupId = `vlm-e2e-launcher-${process.pid}-${Date.now()}`;
    const second = await secondLaunch(home, [], { DESKTOP_STARTUP_ID: startupId });
    assert.deepEqual([second.code, second.signal], [0, null], second.app.stderr());
    await waitFor(async () => await x11.activeWindow(bench.env) === id,
      { timeout: 10000, what: 'the first window to take the focus' });
    // GTK puts it on the window; the launcher's busy cursor ends on it.
    const prop = await run('xprop', ['-id', String(id), '_NET_STARTUP_ID'], { env: bench.env });
    assert.equal(prop.stdout.trim(), `_NET_STARTUP_ID(UTF8_STRING) = "${startupId}"`);
    assert.deepEqual(await mainWindows(), [id]);
    await thief.proc.stop();
    assert.equal((await first.close()).code, 0);
  });

  // The guard listens before GTK starts and until the quit: a launch in either
  // moment must not run window work off the main thread.
  test('a second launch during the first one\'s start-up, before its window exists, or during its quit exits 0 and leaves it undisturbed', async () => {
    const CRITICAL = /^\(com\.velmora\.desktop:\d+\): [\w-]+-CRITICAL/m;
    const home = bench.newHome('early');
    const socket = path.join(home.runtimeDir, SOCKET);
    const first = await launch({ home, wait: false });
    await waitFor(() => fs.existsSync(socket) && home.busAddress(), { interval: 2, what: 'the guard to listen' });
    const early = (await mainWindows()).length === 0;
    const during = await Promise.all([0, 1, 2].map(() => secondLaunch(home)));
    for (const second of during) assert.deepEqual([second.code, second.signal], [0, null], second.app.stderr());
    const id = await first.window();
    assert.deepEqual(await mainWindows(), [id], 'one window');
    assert.ok(first.running);
    assert.ok(early, 'the launches came before the first window existed');

    // Quit, and launch while the first instance winds down: each launch either
    // hands over to it (and is dropped) or, once it has gone, starts anew.
    await x11.activate(bench.env, id);
    await x11.pressKeys(bench.env, 'ctrl+q');
    const late = await Promise.all([0, 1, 2].map(() => launch({ home, wait: false, bus: home.busAddress() })));
    assert.deepEqual(await first.exited(), { code: 0, signal: null }, first.stderr());
    assert.doesNotMatch(first.stderr(), CRITICAL, 'no GLib criticals on the way out');
    for (const app of late) {
      if (app.running) await app.stop(); // one may have become the next instance
      else assert.deepEqual([app.proc.exitCode, app.proc.signal], [0, null], app.stderr());
    }
  });

  test(`${CROWD} launches at once leave exactly one instance`, async () => {
    const home = bench.newHome('crowd');
    // One session bus for all of them, as in a desktop session.
    const bus = await bench.sessionBus(home);

    const apps = await Promise.all(Array.from({ length: CROWD }, () => launch({ home, wait: false, bus })));
    await waitFor(() => apps.filter((a) => !a.running).length >= CROWD - 1,
      { timeout: 60000, what: `${CROWD - 1} of the launches to end` });
    const id = await x11.waitForWindow(bench.env, { name: '^Velmora$' }, { timeout: 30000 });
    const running = apps.filter((a) => a.running);
    const ended = apps.filter((a) => !a.running);
    assert.equal(running.length, 1, 'one instance runs');
    for (const a of ended) {
      assert.deepEqual([a.proc.exitCode, a.proc.signal], [0, null], a.stderr());
    }
    assert.equal(await x11.windowPid(bench.env, id), running[0].pid, 'the window is the running instance\'s');
    assert.deepEqual(await mainWindows(), [id], 'exactly one window');

    // The survivor is the instance that later launches find.
    const later = await secondLaunch(home);
    assert.equal(later.code, 0, later.app.stderr());
    assert.deepEqual(await mainWindows(), [id]);
    await running[0].close();
  });

  // Any process of the user may hold the lock beside the socket (a launch
  // stopped with Ctrl+Z mid-start does): a live instance is still found, and
  // with nobody answering no launch becomes a second, unguarded window.
  test('with the instance lock held elsewhere a second launch still hands over; with nobody answering it says so and exits 1, opening nothing', async () => {
    const home = bench.newHome('lock');
    const first = await launch({ home });
    const id = await first.window();
    const lock = path.join(home.runtimeDir, `${SOCKET}.lock`);
    const holder = start('lock-holder', 'flock', ['-x', lock, '-c', 'echo held; exec sleep 600'],
      { logBase: path.join(bench.dir, 'lock-holder') });
    try {
      await waitFor(() => holder.stdout().includes('held'), { what: 'the lock to be held' });
      const thief = await focusThief(home);
      const second = await secondLaunch(home);
      assert.deepEqual([second.code, second.signal], [0, null], second.app.stderr());
      assert.ok(second.ms < 1000, `the second launch took ${second.ms} ms`);
      await waitFor(async () => await x11.activeWindow(bench.env) === id,
        { timeout: 10000, what: 'the first window to take the focus' });
      assert.deepEqual(await mainWindows(), [id], 'no second window');
      await thief.proc.stop();

      // The instance killed (its socket left behind) while the lock stays held.
      process.kill(await x11.windowPid(bench.env, id), 'SIGKILL');
      await first.exited();
      await waitFor(async () => (await mainWindows()).length === 0, { what: 'the killed window to go' });
      const stuck = await secondLaunch(home);
      assert.deepEqual([stuck.code, stuck.signal], [1, null], stuck.app.stderr());
      assert.match(stuck.app.stderr(), /can neither hand over nor become the instance/);
      assert.deepEqual(await mainWindows(), [], 'no window opened');
    } finally {
      await holder.stop();
    }
    // The lock free again: the next start takes the socket over.
    const next = await launch({ home });
    const again = await next.window();
    const later = await secondLaunch(home);
    assert.deepEqual([later.code, later.signal], [0, null], later.app.stderr());
    assert.deepEqual(await mainWindows(), [again]);
    assert.equal((await next.close()).code, 0);
  });

  test('a socket left by a killed instance is taken over by the next start', async () => {
    const home = bench.newHome('stale');
    const killed = await launch({ home });
    const pid = await x11.windowPid(bench.env, await killed.window());
    process.kill(pid, 'SIGKILL');
    await killed.exited();
    const socket = path.join(home.runtimeDir, SOCKET);
    assert.ok(fs.statSync(socket).isSocket(), 'the killed instance left its socket file');
    await waitFor(async () => (await mainWindows()).length === 0, { what: 'the killed window to go' });

    const next = await launch({ home });
    const id = await next.window();
    assert.ok(fs.statSync(socket).isSocket());
    // It listens: a further launch hands over to it.
    const later = await secondLaunch(home);
    assert.deepEqual([later.code, later.signal], [0, null], later.app.stderr());
    assert.deepEqual(await mainWindows(), [id]);
    assert.ok(next.running);
    assert.equal((await next.close()).code, 0);
  });
});
