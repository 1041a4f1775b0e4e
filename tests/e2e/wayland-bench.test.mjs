// The Wayland bench itself, without the program: headless sway run by an
// unprivileged user yet reachable from the tests, its view of windows and
// focus, screenshots, the key injector's one keyboard and its timing as a GTK
// window receives it, and the activation tokens a launcher gets.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, waitFor, run, wayland } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';
import { startKeyRecorder } from './lib/keyrec.mjs';


describe('Wayland bench', { skip: gate(wayland.waylandUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('wayland-bench', { site: false, display: 'wayland' });
  });
  after(async () => {
    await bench?.stop();
  });

  async function keyRecorder(name) {
    const rec = await startKeyRecorder(bench, name);
    return { ...rec, view: await wayland.waitForView(bench.env, { pid: rec.proc.pid }) };
  }

  test('the compositor runs unprivileged, tells windows and focus, and takes screenshots', async () => {
    const sway = bench.display;
    if (process.geteuid() === 0) assert.notEqual(sway.user, 'root', 'sway runs as another user');
    const st = fs.statSync(sway.runDir);
    assert.equal(st.mode & 0o777, 0o700, 'its runtime directory is private');
    assert.ok(path.isAbsolute(bench.env.WAYLAND_DISPLAY) && fs.statSync(bench.env.WAYLAND_DISPLAY).isSocket());

    const { view } = await keyRecorder('keyrec-views');
    assert.equal(view.name, 'vlm-keyrec');
    assert.equal(view.focused, true, 'a new window takes the focus');
    assert.equal(view.type, 'floating_con', 'windows float, at the size they ask for');
    assert.deepEqual(wayland.clientSize(view), { width: 400, height: 200 });
    const shot = await bench.screenshot('keyrec', view);
    assert.equal(fs.readFileSync(shot).subarray(1, 4).toString(), 'PNG');
  });

  test('one keyboard types with real Shift presses at exact gaps; chords carry their modifiers', async () => {
    const { read, clear } = await keyRecorder('keyrec-keys');
    await wayland.typeKeys(bench.display, 'Ab-_9', { gap: 10, enter: true });
    await waitFor(() => read().length >= 16, { what: 'all key events' });
    const events = read();
    assert.deepEqual(events.map((e) => `${e.type}:${e.key}`), [
      'down:Shift_L', 'down:A', 'up:A', 'up:Shift_L', 'down:b', 'up:b', 'down:minus', 'up:minus',
      'down:Shift_L', 'down:underscore', 'up:underscore', 'up:Shift_L', 'down:9', 'up:9',
      'down:Return', 'up:Return']);
    assert.deepEqual(events.map((e) => e.shift), [false, true, true, true, false, false, false, false,
      false, true, true, true, false, false, false, false], 'Shift held exactly while pressed');

    clear();
    await wayland.pressKeys(bench.display, 'ctrl+shift+s F10');
    await waitFor(() => read().length >= 8, { what: 'the chords\' events' });
    assert.deepEqual(read().map((e) => `${e.type}:${e.key}`), ['down:Control_L', 'down:Shift_L', 'down:S',
      'up:S', 'up:Shift_L', 'up:Control_L', 'down:F10', 'up:F10']);

    for (const gap of [10, 50]) {
      clear();
      const report = await wayland.inject(bench.display, ['--report', '--gap', String(gap), '--type', 'ABCDEFGHIJ0123456789']);
      assert.match(report, /^0\.000 \d+\.\d{3} down Shift_L$/m, 'a report per event');
      await waitFor(() => read().filter((e) => e.type === 'up' && e.key !== 'Shift_L').length === 20,
        { what: `20 keys at ${gap} ms` });
      const t = read().filter((e) => e.type === 'down' && e.key !== 'Shift_L').map((e) => e.time);
      const gaps = t.slice(1).map((x, i) => x - t[i]);
      // Each event carries its deadline, as a keyboard's driver stamps its
      // reports: a machine that wakes the injector late delays the keys but
      // leaves their gaps as they were planned.
      assert.deepEqual(gaps, Array(19).fill(gap), `every gap ${gap} ms`);
    }
  });

  test('a script the injector cannot run is refused with a reason and types nothing', async () => {
    const { read } = await keyRecorder('keyrec-refused');
    for (const [args, why, input] of [
      [['--type', 'caf\u00e9'], /only characters of the keyboard/],
      [['--keys', 'ctrl+nokey'], /nokey is not on this keyboard/],
      [['--script', '-'], /unknown command 'frobnicate'/, 'type abc\nfrobnicate 3\n'],
    ]) {
      const r = await run(bench.config.injectWayland, ['--socket', bench.display.injectSocket, ...args], { env: bench.env, input });
      assert.notEqual(r.code, 0, args.join(' '));
      assert.match(r.stderr, why);
    }
    await wayland.typeKeys(bench.display, 'ok');
    await waitFor(() => read().length >= 4, { what: 'the keys after the refusals' });
    assert.deepEqual(read().filter((e) => e.type === 'down').map((e) => e.key), ['o', 'k'],
      'nothing of a refused script was typed, and the keyboard still works');
  });

  test('a launcher gets a new activation token each time', async () => {
    const token = await wayland.activationToken(bench.display);
    assert.match(token, /^\S{8,}$/);
    assert.notEqual(await wayland.activationToken(bench.display), token);
  });
});
