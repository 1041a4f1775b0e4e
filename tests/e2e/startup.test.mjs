// Start-up failures end the process with their fixed messages and leave no window.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, x11 } from './lib/bench.mjs';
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
