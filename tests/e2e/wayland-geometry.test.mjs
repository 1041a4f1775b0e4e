// The main window's geometry across restarts on Wayland, where a client never
// learns its position: the stored size comes back, full screen (sway) and
// maximized (weston; sway never maximizes a floating window) come back over the
// normal size, quitting in either keeps the normal size, and a position stored
// by an X11 session is left as it was for the next one.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, wayland } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const RECORD_KEYS = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen'];
// What an X11 session left: a place on screen and the one before it.
const FROM_X11 = { width: 1000, height: 640, x: 300, y: 200, prev_x: 40, prev_y: 30,
  maximized: false, visible: true, decorated: true, fullscreen: false };

function stateFile(home) {
  return home.file('.window-state.json');
}

function writeState(home, record) {
  fs.mkdirSync(home.appDir, { recursive: true });
  fs.writeFileSync(stateFile(home), JSON.stringify({ main: record }, null, 2));
}

function readState(home) {
  const text = fs.readFileSync(stateFile(home), 'utf8');
  const state = JSON.parse(text);
  assert.equal(text.trimEnd(), JSON.stringify(state, null, 2), 'pretty-printed with two spaces');
  assert.deepEqual(Object.keys(state), ['main']);
  assert.deepEqual(Object.keys(state.main), RECORD_KEYS, 'the file format is unchanged');
  return state.main;
}

// The program's own process (a launch's pid is its session's): found by its home.
function programPid(app, home) {
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const argv0 = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      if (argv0 !== app) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home.dataHome}`)) return Number(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  return undefined;
}

// Ends the program as a session's end does, and waits until it has written its state.
async function terminate(bench, home) {
  const pid = await waitFor(() => programPid(bench.config.app, home), { what: 'the program\'s process' });
  const before = fs.existsSync(stateFile(home)) ? fs.statSync(stateFile(home)).mtimeMs : 0;
  process.kill(pid, 'SIGTERM');
  await waitFor(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, { what: 'the program to end' });
  assert.ok(fs.statSync(stateFile(home)).mtimeMs > before, 'the state file was written at the end');
}

describe('window geometry on sway', { skip: gate(appUnavailable() || wayland.waylandUnavailable()) }, () => {
  let bench;
  let home;
  let bar;
  let normal; // the record's size after the first test
  before(async () => {
    bench = await startBench('wayland-geometry', { display: 'wayland' });
    home = bench.newHome('geometry');
  });
  after(async () => {
    await bench?.stop();
  });

  // The main window once sway shows it with `test` true and the same rectangle twice.
  async function settled(test, what) {
    let last;
    return waitFor(async () => {
      const [v] = await wayland.views(bench.env, { name: '^Velmora$' });
      const same = v && last && JSON.stringify(v.window_rect) === JSON.stringify(last.window_rect) &&
        v.fullscreen_mode === last.fullscreen_mode;
      last = v;
      return v && same && test(v) ? v : undefined;
    }, { interval: 100, what });
  }
  const size = (v) => wayland.clientSize(v);

  test('a record an X11 session stored: its size comes back; a resize and a close change the size only', async () => {
    writeState(home, FROM_X11);
    const app = await bench.launch({ home });
    const first = await settled((v) => v.window_rect.width === FROM_X11.width, 'the window at its stored width');
    bar = size(first).height - FROM_X11.height;
    assert.ok(bar >= 16 && bar <= 60, `a menu bar above the stored page height: ${size(first).height}`);

    await wayland.command(bench.env, first.id, 'resize set width 1100 px height 760 px');
    const resized = await settled((v) => v.window_rect.width !== FROM_X11.width, 'the window to take its new size');
    assert.equal(resized.type, 'floating_con');
    assert.equal((await app.close()).code, 0, app.stderr());

    normal = { width: size(resized).width, height: size(resized).height - bar };
    assert.deepEqual(readState(home), { ...FROM_X11, ...normal }, 'x, y, prev_x and prev_y as the X11 session left them');
  });

  test('quit in full screen: the normal size is kept; the next start is full screen and leaving it gives that size back', async () => {
    assert.ok(normal, 'runs after the first test');
    await bench.launch({ home });
    const shown = await settled((v) => v.window_rect.width === normal.width, 'the window at its stored size');
    await wayland.command(bench.env, shown.id, 'fullscreen enable');
    await settled((v) => v.fullscreen_mode === 1 && v.window_rect.width === 1920, 'the window in full screen');
    await terminate(bench, home);
    assert.deepEqual(readState(home), { ...FROM_X11, ...normal, fullscreen: true });

    const again = await bench.launch({ home });
    const full = await settled((v) => v.fullscreen_mode === 1, 'the restarted window in full screen');
    assert.deepEqual(size(full), { width: 1920, height: 1080 });
    await wayland.command(bench.env, full.id, 'fullscreen disable');
    const back = size(await settled((v) => v.fullscreen_mode === 0, 'the window out of full screen'));
    // The normal size, less what sway takes for its frame when a window that
    // started in full screen leaves it: never anything like the screen's size.
    assert.ok(Math.abs(back.width - normal.width) <= 8 && Math.abs(back.height - (normal.height + bar)) <= 40,
      `out of full screen at ${back.width} × ${back.height}, the normal size being ${normal.width} × ${normal.height + bar}`);
    assert.equal((await again.close()).code, 0);
    assert.deepEqual(readState(home), { ...FROM_X11, width: back.width, height: back.height - bar });
  });

  test('sway does not maximize a floating window: a stored maximized window opens at its normal size and is stored so', async () => {
    writeState(home, { ...FROM_X11, ...normal, maximized: true });
    const app = await bench.launch({ home });
    const v = await settled((x) => x.window_rect.width === normal.width, 'the window at its normal size');
    assert.equal(v.type, 'floating_con');
    assert.equal((await app.close()).code, 0);
    assert.deepEqual(readState(home), { ...FROM_X11, ...normal }, 'what the compositor did is what is stored');
  });
});

// weston has no seat: GTK and WebKit complain about the missing keyboard, which
// no desktop lacks, so their messages are not looked at here.
describe('window geometry on weston', { skip: gate(appUnavailable({ needAutomation: true }) || wayland.waylandUnavailable({ compositor: 'weston' })) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('wayland-geometry-weston', { display: 'wayland', compositor: 'weston' });
  });
  after(async () => {
    await bench?.stop();
  });

  // The page's size, as the page sees it, once the workspace has loaded.
  async function pageSize(home) {
    const s = await bench.session({ home });
    await s.waitForUrl(`${bench.config.site}/workspace`, { timeout: 30000, what: 'the workspace' });
    return { s, size: await s.run(() => [window.innerWidth, window.innerHeight]) };
  }

  test('the stored size comes back; a stored maximized window opens maximized, and quitting keeps its normal size', async () => {
    const home = bench.newHome('weston');
    writeState(home, FROM_X11);
    let { size } = await pageSize(home);
    assert.deepEqual(size, [FROM_X11.width, FROM_X11.height], 'the page at its stored size');
    await terminate(bench, home);
    assert.deepEqual(readState(home), FROM_X11);

    writeState(home, { ...FROM_X11, maximized: true });
    ({ size } = await pageSize(home));
    assert.equal(size[0], 1920, `the page as wide as the screen: ${size}`);
    await terminate(bench, home);
    assert.deepEqual(readState(home), { ...FROM_X11, maximized: true }, 'maximized, over the normal size and place');
  });
});
