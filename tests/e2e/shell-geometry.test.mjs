// The main window's size, place and state across restarts, through
// .window-state.json: the first start's size, a window moved and resized by
// the window manager, a window quit while maximized or in full screen, a
// damaged file. Each way of ending writes the file: closing the window,
// SIGTERM, SIGINT.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, run, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const RECORD_KEYS = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen'];

describe('window geometry', { skip: gate(appUnavailable({ needInject: true })) }, () => {
  let bench;
  let home;
  // The normal geometry the window was left with (client area on screen).
  let normal;
  // The menu bar: the window is this much taller than the page, whose size the
  // record holds.
  let bar;
  before(async () => {
    bench = await startBench('shell-geometry');
    home = bench.newHome('geometry');
  });
  after(async () => {
    await bench?.stop();
  });

  const stateFile = () => home.file('.window-state.json');
  const outer = (g) => ({ x: g.x - g.frame.left, y: g.y - g.frame.top });
  const rect = (g) => ({ x: g.x, y: g.y, width: g.width, height: g.height });

  function readState() {
    const text = fs.readFileSync(stateFile(), 'utf8');
    const state = JSON.parse(text);
    assert.equal(text.trimEnd(), JSON.stringify(state, null, 2), 'pretty-printed with two spaces');
    assert.deepEqual(Object.keys(state), ['main']);
    assert.deepEqual(Object.keys(state.main), RECORD_KEYS);
    return state.main;
  }

  async function xdo(...args) {
    const r = await run('xdotool', args, { env: bench.env });
    assert.equal(r.code, 0, r.stderr);
  }

  // Ends the program with a signal to the program itself (its launch is the
  // session around it); resolves its exit.
  async function signal(app, sig) {
    process.kill(await x11.windowPid(bench.env, await app.window()), sig);
    return app.exited();
  }

  // How each run ended, checked at the end of a test so that a bad exit does
  // not hide what the run wrote: status 0, and no GLib criticals of the
  // program's own on the way out (WebKit's helper processes, which outlive it
  // by a moment, have their own say as the session ends).
  const ended = async (how, app, end) => {
    const result = await end;
    const own = app.stderr().split('\n').filter((l) => /^\(com\.velmora\.desktop:\d+\): [\w-]+-CRITICAL/.test(l));
    return [how, result, own.length ? own.join('\n') : 'no criticals'];
  };
  function assertClean(exits) {
    assert.deepEqual(exits, exits.map(([how]) => [how, { code: 0, signal: null }, 'no criticals']),
      'every run ends cleanly');
  }

  async function settled(id, test, what) {
    let last;
    return waitFor(async () => {
      const g = await x11.geometry(bench.env, id);
      const same = last && JSON.stringify(rect(g)) === JSON.stringify(rect(last));
      last = g;
      return test(g) && same ? g : undefined;
    }, { interval: 100, what });
  }

  test('first start with a page of 1280 × 840 under the menu bar; moved and resized, closed, restarted at the same place and size', async () => {
    assert.ok(!fs.existsSync(stateFile()));
    const app = await bench.launch({ home });
    const id = await app.window();
    const first = await settled(id, (g) => g.mapped, 'the window to be placed');
    bar = first.height - 840;
    assert.equal(first.width, 1280);
    assert.ok(bar >= 16 && bar <= 60, `a menu bar's height above the page: ${bar}`);

    // The smallest page is 900 × 600.
    await xdo('windowsize', String(id), '600', '400');
    const least = await settled(id, (g) => g.width < 1280, 'the window at its smallest');
    assert.deepEqual([least.width, least.height], [900, 600 + bar]);

    await xdo('windowsize', String(id), '1000', '700');
    const resized = await settled(id, (g) => g.width === 1000 && g.height === 700, 'the window at 1000 × 700');
    const from = outer(resized);
    await xdo('windowmove', String(id), '260', '140');
    normal = await settled(id, (g) => g.x !== resized.x || g.y !== resized.y, 'the window to move');
    assert.deepEqual([normal.width, normal.height], [1000, 700]);

    const exits = [await ended('window closed', app, app.close())];
    const record = readState();
    assert.deepEqual(record, {
      width: 1000, height: 700 - bar, ...outer(normal), prev_x: from.x, prev_y: from.y,
      maximized: false, visible: true, decorated: true, fullscreen: false,
    });

    const again = await bench.launch({ home });
    const g = await settled(await again.window(), (x) => x.mapped, 'the restarted window');
    assert.deepEqual(rect(g), rect(normal), 'the same place and size');
    exits.push(await ended('SIGTERM', again, signal(again, 'SIGTERM')));
    // prev_x/prev_y follow the window's own moves, placing it included: not compared.
    const { prev_x: _x, prev_y: _y, ...kept } = record;
    const { prev_x: _x2, prev_y: _y2, ...now } = readState();
    assert.deepEqual(now, kept, 'an unchanged window writes the same geometry');
    assertClean(exits);
  });

  // Quit maximized or in full screen: the next start is in that state, over the
  // normal geometry, which the window gets back when it leaves the state.
  const STATES = [
    { name: 'maximized', action: 'maximize', atoms: ['MAXIMIZED_VERT', 'MAXIMIZED_HORZ'], flag: 'maximized' },
    { name: 'in full screen', action: 'fullscreen', atoms: ['FULLSCREEN'], flag: 'fullscreen' },
  ];
  for (const { name, action, atoms, flag } of STATES) {
    test(`quit ${name}: the next start is ${name} and keeps the normal geometry`, async () => {
      assert.ok(normal, 'runs after the first test');
      const inState = async (id) => {
        const s = await x11.wmState(bench.env, id);
        return atoms.every((a) => s.includes(a));
      };
      const app = await bench.launch({ home });
      const id = await app.window();
      await settled(id, (g) => g.width === normal.width, 'the window at its stored size');
      await x11.windowAction(bench.env, id, action);
      await waitFor(() => inState(id), { what: `the window to be ${name}` });
      const big = await settled(id, (g) => g.width > normal.width, `the ${name} size`);
      const exits = [await ended(`SIGTERM while ${name}`, app, signal(app, 'SIGTERM'))];
      const record = readState();
      assert.equal(record[flag], true);
      assert.deepEqual([record.width, record.height, record.x, record.y],
        [normal.width, normal.height - bar, outer(normal).x, outer(normal).y], 'the normal geometry is kept');

      const again = await bench.launch({ home });
      const id2 = await again.window();
      await waitFor(() => inState(id2), { what: `the restarted window to be ${name}` });
      await settled(id2, (g) => g.width === big.width && g.height === big.height, `the ${name} size`);
      await x11.windowAction(bench.env, id2, `un${action}`);
      const back = await settled(id2, (g) => g.width === normal.width, 'the window to return to its normal size');
      assert.deepEqual(rect(back), rect(normal), 'back at the normal place and size');
      exits.push(await ended('window closed', again, again.close()));
      assert.equal(readState()[flag], false);
      assertClean(exits);
    });
  }

  test('a damaged state file is ignored and rewritten', async () => {
    const damaged = '{"main": {"width": 1000, "height": 7';
    fs.writeFileSync(stateFile(), damaged);
    const app = await bench.launch({ home });
    const g = await settled(await app.window(), (x) => x.mapped, 'the window');
    assert.deepEqual([g.width, g.height], [1280, 840 + bar], 'the first start\'s size');
    assert.equal(fs.readFileSync(stateFile(), 'utf8'), damaged, 'not touched while running');
    const exits = [await ended('SIGINT', app, signal(app, 'SIGINT'))];
    const record = readState();
    assert.deepEqual([record.width, record.height, record.x, record.y], [1280, 840, outer(g).x, outer(g).y]);
    assert.ok(bar !== undefined, 'runs after the first test');
    assert.equal(record.maximized, false);
    assertClean(exits);
  });

  test('a state file that cannot be written is said on stderr, once, naming the file', async () => {
    fs.rmSync(stateFile(), { force: true });
    fs.mkdirSync(`${stateFile()}/in-the-way`, { recursive: true });
    try {
      const app = await bench.launch({ home });
      await settled(await app.window(), (x) => x.mapped, 'the window');
      const exits = [await ended('SIGTERM', app, signal(app, 'SIGTERM'))];
      const said = app.stderr().split('\n').filter((l) => l.includes('window geometry'));
      assert.deepEqual(said, [`vlm-desktop: cannot save the window geometry: ${stateFile()}: Is a directory`]);
      assertClean(exits);
    } finally {
      fs.rmSync(stateFile(), { recursive: true, force: true });
    }
  });
});
