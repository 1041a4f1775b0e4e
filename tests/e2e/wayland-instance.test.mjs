// One running instance on Wayland: a second launch exits 0 and opens nothing,
// and the running window comes to the front when the launcher gave the second
// process an activation token (XDG_ACTIVATION_TOKEN), which the first instance
// hands to the compositor; without one the compositor keeps the focus where it
// is, since a program may not take it on its own.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, wayland } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';
import { startKeyRecorder } from './lib/keyrec.mjs';

describe('single instance on Wayland', { skip: gate(appUnavailable() || wayland.waylandUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('wayland-instance', { display: 'wayland' });
  });
  after(async () => {
    await bench?.stop();
  });

  // A second launch straight on the first one's session bus, as from a launcher.
  async function secondLaunch(home, extraEnv = {}) {
    const t0 = Date.now();
    const app = await bench.launch({ home, wait: false, bus: home.busAddress(), extraEnv });
    const end = await app.exited({ timeout: 15000 });
    return { ...end, ms: Date.now() - t0, app };
  }

  test('a second launch exits 0 at once and opens nothing; with the launcher\'s token the running window takes the focus', async () => {
    const home = bench.newHome('second');
    const since = await bench.site.mark();
    const first = await bench.launch({ home });
    await bench.site.waitForRequest((e) => e.path === '/workspace', { since, timeout: 30000 });
    const [main] = await wayland.views(bench.env, { name: '^Velmora$' });
    const thief = await startKeyRecorder(bench, 'thief', { bus: home.busAddress() });
    await waitFor(async () => (await wayland.focused(bench.env))?.pid === thief.proc.pid, { what: 'the other window to have the focus' });

    const plain = await secondLaunch(home);
    assert.deepEqual([plain.code, plain.signal], [0, null], plain.app.stderr());
    assert.ok(plain.ms < 1000, `the second launch took ${plain.ms} ms`);
    assert.equal((await wayland.focused(bench.env)).pid, thief.proc.pid, 'no token: the focus stays');

    const loads = await bench.site.mark();
    const token = await wayland.activationToken(bench.display);
    // The launcher's window, which had the focus for its token, has gone: the
    // focus is back on the other window, so only the token can move it.
    await waitFor(async () => (await wayland.focused(bench.env))?.pid === thief.proc.pid,
      { what: 'the focus to come back to the other window' });
    const second = await secondLaunch(home, { XDG_ACTIVATION_TOKEN: token });
    assert.deepEqual([second.code, second.signal], [0, null], second.app.stderr());
    assert.ok(second.ms < 1000, `the second launch took ${second.ms} ms`);
    await waitFor(async () => (await wayland.focused(bench.env))?.id === main.id,
      { timeout: 10000, what: 'the running window to take the focus' });
    const [now, ...more] = await wayland.views(bench.env, { name: '^Velmora$' });
    assert.deepEqual(more, [], 'no second window');
    assert.deepEqual(now.window_rect, main.window_rect, 'its size stays');
    assert.deepEqual((await bench.site.log({ since: loads })).filter((e) => e.path === '/workspace'), [],
      'the page was not loaded again');

    assert.ok(first.running);
    assert.ok(!fs.existsSync(home.file('.window-state.json')), 'no launch wrote the window state');
    assert.equal((await first.close()).code, 0);
  });

  // The running instance reads at most 1 MiB of a launch: one with more
  // arguments than that is handed over without the last ones, and its token
  // still reaches the window.
  test('a launch with arguments beyond what the running instance reads hands over its token all the same and says what it left out', async () => {
    const home = bench.newHome('long');
    const first = await bench.launch({ home });
    const [main] = await wayland.views(bench.env, { name: '^Velmora$' });
    const thief = await startKeyRecorder(bench, 'long-thief', { bus: home.busAddress() });
    await waitFor(async () => (await wayland.focused(bench.env))?.pid === thief.proc.pid, { what: 'the other window to have the focus' });

    const args = Array.from({ length: 12 }, (_, i) => `${i}`.padEnd(120 * 1024, 'x')); // 1.4 MiB
    const token = await wayland.activationToken(bench.display);
    const t0 = Date.now();
    const app = await bench.launch({ home, args, wait: false, bus: home.busAddress(), extraEnv: { XDG_ACTIVATION_TOKEN: token } });
    const end = await app.exited({ timeout: 15000 });
    assert.deepEqual([end.code, end.signal], [0, null], app.stderr());
    assert.ok(Date.now() - t0 < 2000, `the launch took ${Date.now() - t0} ms`);
    assert.match(app.stderr(), /without what did not fit its message: [1-9]\d* argument/);
    await waitFor(async () => (await wayland.focused(bench.env))?.id === main.id,
      { timeout: 10000, what: 'the running window to take the focus' });
    assert.equal((await wayland.views(bench.env, { name: '^Velmora$' })).length, 1, 'no second window');
    await thief.proc.stop();
    assert.equal((await first.close()).code, 0);
  });
});
