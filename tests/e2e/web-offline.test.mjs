// The saved catalog at its full size in the real window: 18,000 rows, of which
// the page draws those near the view; the count beside the field and the
// table's aria-rowcount say how many match, scrolling reaches the last row,
// and real keys typed into the search field narrow the table. In scanner mode
// (Ctrl+Shift+S, told to the open page) a scanner's burst looks its code up.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const OFFLINE = 'velmora://localhost/index.html?offline';
const PARTS = new Intl.NumberFormat('en-US');

// 300 products of 60 variants, SKUs VLM-<product>-<variant>; every seventh
// variant has a long name, so rows differ in height, and one names another's SKU.
function fullCatalog() {
  const items = [];
  for (let p = 0; p < 300; p++) {
    const variants = [];
    for (let v = 0; v < 60; v++) {
      let name = v % 7 === 0 ? `Size ${v}, ${'stainless steel with a reinforced seal '.repeat(4)}`.trim() : `Size ${v}`;
      if (p === 0 && v === 3) name = 'fits VLM-5-5 housings';
      variants.push({ sku: `VLM-${p}-${v}`, name, base_price_cents: 1000 + v, stock: v % 5 === 0 ? '' : `${v} in stock` });
    }
    items.push({ slug: `fitting-${p}`, name: `Hydraulic fitting ${p}`, category: 'Fittings', variants });
  }
  return { at: '2025-03-04T09:30:00.000Z', items };
}

// The SKUs the search rule keeps for a query, in order.
function matching(catalog, query) {
  const needle = query.trim().toLowerCase();
  return catalog.items.flatMap((p) => p.variants
    .filter((v) => `${v.sku}\n${p.name} — ${v.name}`.toLowerCase().includes(needle))
    .map((v) => v.sku));
}

describe('the saved catalog at full size', { skip: gate(appUnavailable({ needAutomation: true, needInject: true })) }, () => {
  const catalog = fullCatalog();
  let bench;
  let home;
  let s;
  let win;

  before(async () => {
    bench = await startBench('web-offline');
    home = bench.newHome();
    fs.mkdirSync(home.appDir, { recursive: true });
    fs.writeFileSync(home.file('saved.json'), JSON.stringify(catalog));
    s = await bench.session({ home });
    await s.navigate(OFFLINE);
    await s.waitForScript(() => !document.getElementById('offline').hidden && document.getElementById('rows').rows.length > 0,
      [], { timeout: 30000, what: 'the saved catalog to show' });
    win = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
  });
  after(async () => {
    await bench?.stop();
  });

  // What the table shows once the page is idle: the drawn rows (SKU, place,
  // highlight), the count beside the field, the table's count, the line below the field.
  const table = () => s.run(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
    const rows = [...document.querySelectorAll('#rows tr')];
    const view = rows.filter((tr) => {
      const r = tr.getBoundingClientRect();
      return r.bottom > 0 && r.top < innerHeight;
    });
    resolve({
      skus: rows.map((tr) => tr.cells[0].textContent),
      places: rows.map((tr) => Number(tr.getAttribute('aria-rowindex'))),
      hits: rows.filter((tr) => tr.classList.contains('hit')).map((tr) => tr.cells[0].textContent),
      inView: view.map((tr) => tr.cells[0].textContent),
      count: document.getElementById('count').textContent,
      rowcount: document.getElementById('rows').closest('table').getAttribute('aria-rowcount'),
      line: document.getElementById('scan').textContent,
      query: document.getElementById('q').value,
    });
  }, 0))));
  // The table for `want` (the SKUs, in order): its first rows drawn, from place 2 on.
  const shows = (t, want) => t.count === `${PARTS.format(want.length)} part${want.length === 1 ? '' : 's'}` &&
    t.rowcount === String(want.length + 1) && t.skus.length > 0 &&
    JSON.stringify(t.skus) === JSON.stringify(want.slice(0, t.skus.length)) && t.places[0] === 2;
  const waitForTable = (want, what) => waitFor(async () => {
    const t = await table();
    return shows(t, want) && t;
  }, { what });

  test('all 18,000 rows are counted, a few dozen drawn, and scrolling reaches the last', async () => {
    const all = matching(catalog, '');
    const t = await waitForTable(all, 'the whole table');
    assert.equal(t.count, '18,000 parts');
    assert.ok(t.skus.length < 200, `rows near the view only: ${t.skus.length}`);
    assert.deepEqual(t.places, t.skus.map((_, k) => k + 2));

    await s.run(() => scrollTo(0, document.documentElement.scrollHeight));
    const end = await waitFor(async () => {
      const e = await table();
      return e.inView.at(-1) === all.at(-1) && e;
    }, { what: 'the last row in view' });
    assert.equal(end.places.at(-1), 18001);
    const last = end.skus.length;
    assert.deepEqual(end.skus, all.slice(-last), 'the drawn rows are the last ones, in order');
    await s.run(() => scrollTo(0, 0));
    await waitForTable(all, 'the first rows again');
  });

  test('a jump to the end made before the page has grown to a new result still reaches its last row', async () => {
    const all = matching(catalog, '');
    const few = matching(catalog, 'vlm-299-5');
    await s.run(() => {
      const q = document.getElementById('q');
      q.value = 'vlm-299-5';
      q.dispatchEvent(new Event('input'));
    });
    await waitFor(async () => (await table()).inView.at(-1) === few.at(-1) &&
      await s.run(() => document.documentElement.scrollHeight <= innerHeight + 200), { what: 'the short page of vlm-299-5' });
    // The whole table again, and at once, as the End key would, to the end of
    // the page as tall as it still is.
    await s.run(() => {
      const q = document.getElementById('q');
      q.value = '';
      q.dispatchEvent(new Event('input'));
      scrollTo(0, document.documentElement.scrollHeight);
    });
    const end = await waitFor(async () => {
      const e = await table();
      return e.inView.at(-1) === all.at(-1) && e;
    }, { what: 'the last row in view' });
    assert.equal(end.places.at(-1), 18001);
    await s.run(() => scrollTo(0, 0));
    await waitForTable(all, 'the first rows again');
  });

  test('scrolling up into rows not drawn yet, of other heights than those seen, moves the rows in view by the distance scrolled', async () => {
    const all = matching(catalog, '');
    // Once the page is idle: the first row in view, where it is, and the rows drawn.
    const settled = () => s.run(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
      const rows = [...document.querySelectorAll('#rows tr')];
      const top = rows.find((tr) => tr.getBoundingClientRect().bottom > 0);
      resolve({
        sku: top?.cells[0].textContent,
        y: top?.getBoundingClientRect().top,
        skus: rows.map((tr) => tr.cells[0].textContent),
        places: rows.map((tr) => Number(tr.getAttribute('aria-rowindex'))),
      });
    }, 200))));
    await s.run(() => scrollTo(0, Math.round(document.documentElement.scrollHeight / 2)));
    const middle = await settled();
    assert.ok(middle.places[0] > 5000, `rows from the middle: ${middle.places[0]}`);
    // 600 px up, 100 px a frame, as a wheel scrolls.
    await s.run(() => new Promise((resolve) => {
      let left = 6;
      const step = () => {
        if (left-- === 0) return resolve();
        scrollBy(0, -100);
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    const up = await settled();
    const row = await s.run((sku) => {
      const tr = [...document.querySelectorAll('#rows tr')].find((r) => r.cells[0].textContent === sku);
      return tr ? tr.getBoundingClientRect().top : null;
    }, middle.sku);
    assert.ok(row !== null, `${middle.sku} is still drawn`);
    assert.ok(Math.abs(row - (middle.y + 600)) <= 1, `${middle.sku} moved ${row - middle.y} px, not 600`);
    const first = up.places[0] - 2;
    assert.ok(first < middle.places[0] - 2, 'rows above were drawn');
    assert.deepEqual(up.skus, all.slice(first, first + up.skus.length), 'the drawn rows follow one another in order');
    assert.deepEqual(up.places, up.skus.map((_, k) => first + k + 2));
    await s.run(() => scrollTo(0, 0));
    await waitForTable(all, 'the first rows again');
  });

  test('real keys typed into the field narrow the table; the count follows', async () => {
    await x11.activate(bench.env, win);
    await s.run(() => document.getElementById('q').focus());
    await x11.typeKeys(bench.env, 'vlm-1-1', { gap: 40 });
    const t = await waitForTable(matching(catalog, 'vlm-1-1'), 'the rows of vlm-1-1');
    assert.equal(t.count, '11 parts');
    assert.deepEqual(t.skus, ['VLM-1-1', ...Array.from({ length: 10 }, (_, i) => `VLM-1-1${i}`)]);
    assert.deepEqual(t.places, t.skus.map((_, k) => k + 2));

  });

  test('scanner mode switched on the offline page; a burst puts its code in the field, its row first and highlighted', async () => {
    const settings = () => (fs.existsSync(home.file('settings.json')) ? fs.readFileSync(home.file('settings.json'), 'utf8') : null);
    // Empty the field, and note each call the menu's toggle makes on this page.
    await s.run(() => {
      const q = document.getElementById('q');
      q.value = '';
      q.dispatchEvent(new Event('input'));
      q.focus();
      const page = window.__vlm;
      const scanner = page.scanner.bind(page);
      window.__told = [];
      page.scanner = (on) => {
        window.__told.push(on);
        scanner(on);
      };
    });
    await x11.activate(bench.env, win);
    await x11.pressKeys(bench.env, 'ctrl+shift+s');
    await waitFor(() => settings() === '{"scanner":true}', { what: 'settings.json to say scanner on' });
    await s.waitForScript(() => window.__told.at(-1) === true, [], { what: 'the page to be told' });

    await x11.typeKeys(bench.env, 'VLM-5-5', { gap: 10, enter: true });
    const found = await waitFor(async () => {
      const t = await table();
      return t.query === 'VLM-5-5' && t.hits.length > 0 && t;
    }, { what: 'the scanned code in the field and its row' });
    // VLM-0-3 names VLM-5-5 and comes first in the catalog; the exact SKU goes before it.
    assert.deepEqual(found.skus, ['VLM-5-5', 'VLM-0-3', ...Array.from({ length: 10 }, (_, i) => `VLM-5-5${i}`)]);
    assert.deepEqual(found.hits, ['VLM-5-5']);
    assert.equal(found.count, '12 parts');
    assert.equal(found.line, '');

    await x11.typeKeys(bench.env, 'AB-12', { gap: 10, enter: true });
    const missed = await waitFor(async () => {
      const t = await table();
      return t.line !== '' && t;
    }, { what: 'the line saying the code is not saved' });
    assert.equal(missed.line, 'No saved part AB-12');
    assert.equal(missed.query, 'VLM-5-5', 'the field is as it was');
    assert.deepEqual(missed.skus, found.skus, 'the table is as it was');

    // A person's typing still goes into the field.
    await x11.typeKeys(bench.env, '0', { gap: 80 });
    const typed = await waitForTable(['VLM-5-50'], 'the rows of VLM-5-50');
    assert.equal(typed.query, 'VLM-5-50');
    assert.equal(typed.line, '');

    await x11.pressKeys(bench.env, 'ctrl+shift+s');
    await waitFor(() => settings() === '{"scanner":false}', { what: 'settings.json to say scanner off' });
    await s.waitForScript(() => window.__told.at(-1) === false, [], { what: 'the page to be told' });
  });
});
