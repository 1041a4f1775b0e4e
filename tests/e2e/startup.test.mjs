// Start-up failures end the process with their fixed messages and leave no
// window; the command line's options end it before anything else runs.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

describe('start-up failures', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('startup', { site: false });
  });
  after(async () => {
    await bench?.stop();
  });

  test('a data directory that cannot be created fails the setup hook', async () => {
    const home = bench.newHome();
    // Root may write anywhere, so make creation impossible: a parent that is a file.
    const blocker = path.join(home.root, 'not-a-directory');
    fs.writeFileSync(blocker, '');
    const app = await bench.launch({ home, wait: false, extraEnv: { XDG_DATA_HOME: path.join(blocker, 'data') } });
    const { code } = await app.exited();
    assert.notEqual(code, 0);
    assert.match(app.stderr(), /^Failed to setup app: error encountered during setup hook: .*Not a directory/m);
    assert.equal((await x11.findWindows(bench.env, { name: '^Velmora$' })).length, 0, 'no window stays');
    assert.ok(!fs.existsSync(path.join(home.dataHome, 'com.velmora.desktop', '.window-state.json')));
  });

  test('no display: building the shell fails', async () => {
    const app = await bench.launch({ wait: false, extraEnv: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    const { code } = await app.exited();
    assert.notEqual(code, 0);
    assert.match(app.stderr(), /^Velmora desktop app: /m);
  });
});

describe('command line', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('command-line', { site: false });
  });
  after(async () => {
    await bench?.stop();
  });

  // The program run straight from the test: no display, no session bus.
  const direct = (home, args, displayEnv = {}) => run(bench.config.app, args, { env: home.env(displayEnv) });
  // What a launch that reached the guard or the data folder would leave.
  const traces = (home) => [
    ...fs.readdirSync(home.runtimeDir).map((f) => `run/${f}`),
    ...[home.appDir, path.join(home.cacheHome, 'com.velmora.desktop')].filter((d) => fs.existsSync(d)),
  ];

  test('--help, -h and --version print and exit 0 without a display, the guard or the data folder', async () => {
    const home = bench.newHome('help');
    const usage = /^Usage:\n {2}vlm-desktop \[OPTION…\]\n/;
    for (const [args, stdout] of [[['--help'], usage], [['-h'], usage], [['--version'], /^Velmora 1\.0\.0\n$/]]) {
      const r = await direct(home, args);
      assert.deepEqual([r.code, r.stderr], [0, ''], `${args}: ${r.stderr}`);
      assert.match(r.stdout, stdout, args.join(' '));
    }
    const help = (await direct(home, ['--help'])).stdout;
    for (const option of ['-h, --help', '--version']) assert.ok(help.includes(option), `the usage lists ${option}:\n${help}`);
    assert.equal(help.includes('--automation'), bench.config.automation, 'only builds for testing accept --automation');
    assert.deepEqual(traces(home), []);
  });

  test('an unknown option prints the usage on stderr and exits 2 before reaching a running instance', async () => {
    const fresh = bench.newHome('unknown');
    for (const args of [['--bogus'], ['https://example.invalid/page', '-x'], ['--version', '--new-window']]) {
      const r = await direct(fresh, args);
      assert.equal(r.code, 2, `${args}: ${r.stdout}${r.stderr}`);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^vlm-desktop: Unknown option (--bogus|-x|--new-window)\n\nUsage:\n/, r.stderr);
    }
    assert.deepEqual(traces(fresh), [], 'no guard socket, no data folder');

    // Beside a running instance whose window is minimized: it stays so.
    const home = bench.newHome('running');
    const app = await bench.launch({ home });
    const id = await app.window();
    await x11.minimize(bench.env, id);
    await waitFor(async () => (await x11.wmState(bench.env, id)).includes('HIDDEN'), { what: 'the window to be minimized' });
    const r = await run(bench.config.app, ['--bogus'], { env: { ...home.env(bench.env), DBUS_SESSION_BUS_ADDRESS: home.busAddress() } });
    assert.equal(r.code, 2, r.stderr);
    assert.ok((await x11.wmState(bench.env, id)).includes('HIDDEN'), 'the running window was not brought back');
    await x11.windowAction(bench.env, id, 'close');
    assert.equal((await app.exited()).code, 0);
  });
});
