// What a screen reader meets, read off the accessibility bus as one would read
// it: the program's name, where the focus is at start and after a second
// launch brings the window back, and whether keys then reach the page.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { accessibleTree, focusedObject, recordEvents, a11yUnavailable } from './lib/a11y.mjs';
import { gate } from './lib/gate.mjs';

const FOCUSED = 'object:state-changed:focused';

describe('accessibility', { skip: gate(appUnavailable() || a11yUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('shell-accessibility');
  });
  after(async () => {
    await bench?.stop();
  });
  // Each test starts with no window of the program, whatever the one before did.
  const live = [];
  const launch = async (opts) => {
    const app = await bench.launch(opts);
    live.push(app);
    return app;
  };
  afterEach(async () => {
    for (const app of live.splice(0)) if (app.running) await app.stop();
  });

  test('the program is "Velmora" on the bus; at start the focus is in the page, and keys go there', async () => {
    const home = bench.newHome('start');
    const bus = await bench.sessionBus(home);
    const events = await recordEvents(bench.env, bus, [FOCUSED]);
    try {
      await launch({ home, bus });
      // The page's focus is announced: an event from an object of the page, not
      // only the view's own container.
      await events.waitFor((e) => e.detail1 === 1 && e.source.role !== 'filler' && e.source.role !== 'frame',
        'a focus event from the page');
      const tree = await accessibleTree(bench.env, bus);
      assert.equal(tree.role, 'application');
      assert.equal(tree.name, 'Velmora');
      const focused = await waitFor(async () => {
        const f = await focusedObject(bench.env, bus);
        return f?.in_page && f;
      }, { what: 'the focus in the page' });
      assert.ok(focused.states.includes('focused'));
      // Tab moves the focus to the page's first link: keys reach the page.
      await x11.pressKeys(bench.env, 'Tab');
      const next = await waitFor(async () => {
        const f = await focusedObject(bench.env, bus);
        return f?.role === 'link' && f;
      }, { what: 'Tab to move the focus to a link of the page' });
      assert.ok(next.in_page);
    } finally {
      await events.stop();
    }
  });

  test('a second launch brings the minimized window back with the focus in the page', async () => {
    const home = bench.newHome('second');
    const bus = await bench.sessionBus(home);
    const id = await (await launch({ home, bus })).window();
    await x11.minimize(bench.env, id);
    await waitFor(async () => (await x11.wmState(bench.env, id)).includes('HIDDEN'), { what: 'the window to minimize' });
    const second = await launch({ home, bus, wait: false });
    assert.equal((await second.exited({ timeout: 15000 })).code, 0);
    await waitFor(async () => await x11.activeWindow(bench.env) === id, { what: 'the window to come back active' });
    const focused = await waitFor(async () => {
      const f = await focusedObject(bench.env, bus);
      return f?.in_page && f;
    }, { what: 'the focus in the page' });
    assert.ok(focused.states.includes('focused'));
  });
});
