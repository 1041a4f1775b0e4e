// What a screen reader meets, read off the accessibility bus as one would read
// it: the program's name, where the focus is at start and after a second
// launch brings the window back, and whether keys then reach the page.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { accessibleTree, focusedObject, pageObjects, recordEvents, screenReaderOn, a11yUnavailable } from './lib/a11y.mjs';
import { gate } from './lib/gate.mjs';

const FOCUSED = 'object:state-changed:focused';
const OFFLINE = 'velmora://localhost/index.html?offline';
const CATALOG = {
  at: '2025-03-04T09:30:00.000Z',
  items: [{ slug: 'fitting', name: 'Hydraulic fitting', category: 'Fittings', variants: [
    { sku: 'VLM-1', name: 'Size 1', base_price_cents: 1250, stock: '4 in stock' },
    { sku: 'VLM-2', name: 'Size 2', base_price_cents: 1300, stock: '' },
    { sku: 'VLM-3', name: 'Size 3', base_price_cents: 1400, stock: '' }] }],
};

describe('accessibility, with a screen reader on', { skip: gate(appUnavailable() || a11yUnavailable()) }, () => {
  // A display of its own for each test, as a desktop session has: the display
  // names one session's accessibility bus (AT_SPI_BUS), and a second session's
  // program on it may join the first one's bus instead of its own.
  let bench;
  let n = 0;
  beforeEach(async () => {
    bench = await startBench(`shell-accessibility-${++n}`);
  });
  afterEach(async () => {
    await bench?.stop();
  });
  const launch = (opts) => bench.launch(opts);

  test('the program is "Velmora" on the bus; at start the focus is in the page, and keys go there', async () => {
    const home = bench.newHome('start');
    const bus = await bench.sessionBus(home);
    await screenReaderOn(bench.env, bus);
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
    await screenReaderOn(bench.env, bus);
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

  test('the saved catalog: the field is named by its label, the table counts its rows, each new count is announced', async () => {
    const home = bench.newHome('catalog');
    fs.mkdirSync(home.appDir, { recursive: true });
    fs.writeFileSync(home.file('saved.json'), JSON.stringify(CATALOG));
    const bus = await bench.sessionBus(home);
    await screenReaderOn(bench.env, bus);
    const s = await bench.session({ home, bus });
    await s.navigate(OFFLINE);
    await s.waitForScript(() => !document.getElementById('offline').hidden, [], { what: 'the saved catalog' });
    const [doc] = await waitFor(async () => {
      const d = await pageObjects(bench.env, bus, 'document web');
      return d[0]?.name === 'Saved catalog — Velmora' && d;
    }, { what: 'the document named after the page' });
    assert.ok(doc);
    const entries = await pageObjects(bench.env, bus, 'entry');
    assert.deepEqual(entries.map((e) => e.name), ['Find a part']);
    const [table] = await pageObjects(bench.env, bus, 'table');
    assert.equal(table.name, 'Parts you viewed recently');
    assert.equal(table.attributes.rowcount, '4', 'three parts and the heading row');

    const events = await recordEvents(bench.env, bus, ['object:children-changed:add']);
    try {
      // A paragraph added to the polite live region, with the count's text.
      const counted = (text) => (e) => e.source.attributes?.['container-live'] === 'polite' &&
        e.source.text.trim() === text;
      // The engine makes a page's objects when they are first asked for, as a
      // screen reader reading the page does; only then do they send events.
      const [region] = (await pageObjects(bench.env, bus, 'section')).filter((o) => o.attributes['container-live']);
      assert.deepEqual([region.text.trim(), region.attributes['container-live']], ['3 parts', 'polite']);
      const q = await s.findElement('#q');
      await q.sendKeys('VLM-2');
      await events.waitFor(counted('1 part'), 'the new count "1 part" announced');
      await q.sendKeys('\uE003\uE003\uE003');
      await events.waitFor(counted('3 parts'), 'the new count "3 parts" announced');
    } finally {
      await events.stop();
    }
  });
});
