// The saved catalog, the offline banner, the local page's start and the store's
// notices, in the real program: product pages opened end in saved.json, going
// offline shows the banner whose button opens the saved catalog listing them,
// the local page moves to the workspace when the store answers and shows the
// catalog when it does not (in the light and the dark scheme), and the store's
// notices reach the session's notification server in order.
//
// Going offline is real where the machine allows it: this file then runs in a
// network namespace of its own (loopback up, a default route over it), and
// removing the route makes GLib's network monitor, and so the web engine, report
// the change. Without namespaces the `offline` event is dispatched by script.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const NETNS = 'VLM_E2E_NETNS';
const ROUTE = ['route', 'add', 'default', 'dev', 'lo'];

// Runs this file again inside a new network namespace and exits with its status.
async function intoNetworkNamespace() {
  if (process.env[NETNS] !== undefined || appUnavailable({ needAutomation: true })) return;
  const setup = `ip link set lo up && ip ${ROUTE.join(' ')}`;
  if (spawnSync('unshare', ['-n', '--', 'sh', '-c', setup], { stdio: 'ignore' }).status !== 0) {
    process.env[NETNS] = '0';
    return;
  }
  const child = spawn('unshare', ['-n', '--', 'sh', '-c', `${setup} && exec "$@"`, 'sh',
    process.execPath, ...process.execArgv, ...process.argv.slice(1)],
  { stdio: 'inherit', env: { ...process.env, [NETNS]: '1' } });
  for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.prependListener(sig, () => child.kill(sig));
  const code = await new Promise((resolve) => child.on('exit', (c) => resolve(c ?? 1)));
  process.exit(code);
}
await intoNetworkNamespace();
const realOffline = process.env[NETNS] === '1';

const LOCAL = 'velmora://localhost/index.html';
const AT = '2025-03-04T09:30:00.000Z';
const FIRST = 'hydraulic-power-unit-5hp'; // prices 123456 and 189900 cents, one on request, an empty stock
const LAST = 'o-ring-assortment-kit'; // one variant without a name
const USD = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

const NOTICES = [
  { title: 'Order SO-104873 has shipped', body: '2 parcels via UPS Ground.' },
  { title: 'Back in stock: 6204-2RS', body: 'Deep groove ball bearings are available again.' },
  { title: 'Price update\nfor fittings', body: 'Brass NPT fittings change price\non the 1st.' },
];
const LATER = [
  { title: 'Request RQ-2201 answered', body: 'A parts specialist replied.' },
  { title: 'Delivery delay', body: 'Orders after 3 pm ship tomorrow.' },
];
// Control characters are removed, not replaced.
const shown = (n) => ({ summary: n.title.replace(/\n/g, ''), body: n.body.replace(/\n/g, '') });

// The table rows the saved catalog shows for products as the store sends them.
function catalogRows(products) {
  return products.flatMap((p) => p.variants.map((v) => [
    v.sku,
    v.name ? `${p.name} — ${v.name}` : p.name,
    v.base_price_cents === null ? 'On request' : USD.format(v.base_price_cents / 100),
    v.stock || 'Unknown',
  ]));
}

// A product as saved.json keeps it: the members it knows, nothing else.
const asSaved = (p) => ({ slug: p.slug, name: p.name, category: p.category,
  variants: p.variants.map((v) => ({ sku: v.sku, name: v.name, base_price_cents: v.base_price_cents, stock: v.stock })) });

describe('saved catalog, offline banner, local page and notices', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let site;
  let home;
  let s;
  let products; // slug -> product, as the store's desktop endpoint sends it

  before(async () => {
    bench = await startBench('web-catalog');
    site = bench.config.site;
    await bench.site.setAt(AT);
    await bench.site.publish(NOTICES);
    home = bench.newHome();
    s = await bench.session({ home });
    products = {};
  });
  after(async () => {
    if (realOffline) await run('ip', ROUTE);
    await bench?.stop();
  });

  const mainWindow = () => x11.waitForWindow(bench.env, { name: '^Velmora$' });
  const product = async (slug) => {
    if (!products[slug]) {
      const r = await bench.site.request(`/api/desktop/products?slugs=${slug}`);
      [products[slug]] = JSON.parse(r.body).data;
    }
    return products[slug];
  };
  const tableRows = () => s.run(() => [...document.querySelectorAll('#rows tr')]
    .map((tr) => [...tr.cells].map((td) => td.textContent)));
  // A screenshot of the window once it shows the page as it is now: the web
  // view's part of the window equals the engine's own rendering of the page (an
  // older frame can linger for a moment), and the page's background colour is
  // on screen at a spot clear of content.
  const paintedShot = async (name, rgb) => {
    const id = await mainWindow();
    const page = path.join(bench.dir, `${name}-page.png`);
    const view = path.join(bench.dir, `${name}-view.png`);
    await s.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    let file;
    await waitFor(async () => {
      fs.writeFileSync(page, Buffer.from(await s.screenshot(), 'base64'));
      file = await bench.screenshot(name, id);
      const g = await x11.geometry(bench.env, id);
      const [w, h] = await s.run(() => [innerWidth, innerHeight]);
      await run('convert', [file, '-crop', `${w}x${h}+0+${g.height - h}`, '+repage', view]);
      const diff = await run('compare', ['-metric', 'AE', '-fuzz', '3%', page, view, 'null:']);
      return Number(diff.stderr.trim()) <= w * h * 0.005;
    }, { timeout: 15000, interval: 200, what: 'the window to show the page' });
    const px = (c) => `%[fx:int(255*p{1200,780}.${c}+.5)]`;
    const r = await run('convert', [file, '-format', `${px('r')},${px('g')},${px('b')}`, 'info:']);
    assert.equal(r.stdout.trim(), rgb.join(','), `the page's background on screen in ${name}`);
    fs.rmSync(page);
    fs.rmSync(view);
    return file;
  };
  const catalogShown = () => s.waitForScript(() => !document.getElementById('offline').hidden &&
    document.getElementById('connecting').hidden, [], { what: 'the saved catalog to show' });

  test('at start the local page probes the store, then replaces itself with the workspace', async () => {
    await s.waitForUrl(`${site}/workspace`, { timeout: 30000, what: 'the workspace' });
    const log = await bench.site.log();
    const probe = log.findIndex((e) => e.path === '/robots.txt');
    const work = log.findIndex((e) => e.path === '/workspace' && e.method === 'GET');
    assert.equal(probe, 0, `the probe is the program's first request: ${log.map((e) => e.path)}`);
    assert.ok(work > probe, 'the workspace is loaded after the probe');
    assert.equal(await s.run(() => history.length), 1, 'the local page is not left in the history');
  });

  test('the store\'s notices reach the notification server in order, each once', async () => {
    await waitFor(() => home.notifications().length >= NOTICES.length,
      { what: 'the first notices', timeout: 20000 });
    await bench.site.publish(LATER);
    // The next document polls at once, from the cursor the last one stored.
    await s.navigate(`${site}/workspace`);
    const all = [...NOTICES, ...LATER];
    const got = await waitFor(() => home.notifications().length >= all.length && home.notifications(),
      { what: 'the later notices', timeout: 20000 });
    assert.deepEqual(got.map((n) => ({ summary: n.summary, body: n.body })), all.map(shown));
    for (const n of got) {
      assert.equal(n.app_name, 'Velmora');
      assert.equal(n.hints['desktop-entry'], 'com.velmora.desktop');
    }
    const since = await bench.site.mark();
    await s.navigate(`${site}/workspace`);
    await bench.site.waitForRequest((e) => e.path === '/api/desktop/notices',
      { since, what: 'another poll' });
    assert.equal(home.notifications().length, all.length, 'nothing is shown twice');
  });

  test('product pages opened, fully or in place, end in saved.json, newest first', async () => {
    await s.navigate(`${site}/products/${FIRST}`);
    await waitFor(() => home.readJson('saved.json')?.items?.[0]?.slug === FIRST,
      { what: `saved.json to hold ${FIRST}` });
    // A related part opened in place (history.pushState) is saved too.
    const link = await s.findElement('#related a[data-nav="push"]');
    const second = await link.attribute('data-slug');
    await link.click();
    await s.waitForUrl(`${site}/products/${second}`);
    // The capture runs in the page: leaving it before it is done would lose it.
    await waitFor(() => home.readJson('saved.json')?.items?.[0]?.slug === second,
      { what: `saved.json to hold ${second}` });
    await s.navigate(`${site}/products/${LAST}`);
    const order = [LAST, second, FIRST];
    const saved = await waitFor(() => {
      const v = home.readJson('saved.json');
      return v?.items?.length === 3 && v;
    }, { what: 'saved.json to hold three products' });
    const want = [];
    for (const slug of order) want.push(asSaved(await product(slug)));
    assert.deepEqual(saved, { at: AT, items: want });
    const raw = fs.readFileSync(home.file('saved.json'), 'utf8');
    assert.ok(raw.startsWith('{"at":') && !/\n/.test(raw), 'compact JSON');
    assert.deepEqual(await s.run(() => JSON.parse(localStorage.getItem('vlm.desktop.recent'))), order);
  });

  test(`going offline (${realOffline ? 'the route goes' : 'an offline event by script'}) shows the banner; its button opens the saved catalog`, async () => {
    await s.navigate(`${site}/workspace`);
    await s.waitForScript(() => window.__vlm !== undefined && navigator.onLine, [], { what: 'an online site page' });
    if (realOffline) {
      const r = await run('ip', ['route', 'del', 'default']);
      assert.equal(r.code, 0, r.stderr);
    } else {
      await s.run(() => dispatchEvent(new Event('offline')));
    }
    const banner = await s.waitForScript(() => {
      const b = document.querySelector('div[role="alert"]');
      return b && { text: b.textContent, button: b.querySelector('button[type="button"]')?.textContent,
        online: navigator.onLine, top: b.getBoundingClientRect().top };
    }, [], { timeout: 30000, what: 'the offline banner' });
    assert.deepEqual(banner, { text: 'You are offline. Open the saved catalog', button: 'Open the saved catalog',
      online: !realOffline, top: 0 });
    await bench.screenshot('offline-banner', await mainWindow());

    await (await s.findElement('div[role="alert"] button')).click();
    await s.waitForUrl(`${LOCAL}?offline`);
    await catalogShown();
    const want = [];
    for (const slug of [LAST, (await home.readJson('saved.json')).items[1].slug, FIRST]) want.push(await product(slug));
    assert.deepEqual(await tableRows(), catalogRows(want));
    const page = await s.run(() => ({
      note: document.getElementById('note').textContent,
      focus: document.activeElement?.id,
      empty: document.getElementById('empty').hidden,
      background: getComputedStyle(document.body).backgroundColor,
      color: getComputedStyle(document.body).color,
    }));
    if (realOffline) {
      assert.match(page.note, /^You are offline\. These are the parts you viewed most recently, last saved Mar \d, 2025, \d{1,2}:\d\d [AP]M\. Prices are base prices from then; your price and stock may differ, so check online before ordering\.$/);
    } else {
      assert.equal(page.note, 'The parts you viewed most recently, saved on this computer.');
    }
    assert.equal(page.focus, 'q', 'the search field has the focus');
    assert.equal(page.empty, true);
    assert.deepEqual([page.background, page.color], ['rgb(255, 255, 255)', 'rgb(23, 24, 27)'], 'light scheme');
    await paintedShot('catalog-light', [255, 255, 255]);

    // Real keys into the search field: a lower-case part of an upper-case SKU.
    const query = want[0].variants[0].sku.toLowerCase();
    const matching = catalogRows(want).filter((r) => `${r[0]}\n${r[1]}`.toLowerCase().includes(query));
    assert.ok(matching.length > 0 && matching.length < catalogRows(want).length);
    await x11.activate(bench.env, await mainWindow());
    await x11.typeKeys(bench.env, ` ${query} `, { gap: 40 });
    await waitFor(async () => JSON.stringify(await tableRows()) === JSON.stringify(matching),
      { what: `the table to show the rows matching "${query}"` });

    if (realOffline) {
      assert.equal((await run('ip', ROUTE)).code, 0);
      await s.waitForScript(() => navigator.onLine, [], { timeout: 30000, what: 'the engine to be online again' });
    }
  });

  test('with the store down the local page shows the catalog at start (dark scheme); Try again moves on once it answers', async () => {
    const saved = fs.readFileSync(home.file('saved.json'));
    await s.close();
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Velmora$' })).length === 0,
      { what: 'the first run\'s window to close' });
    const dark = bench.newHome('dark');
    fs.mkdirSync(dark.appDir, { recursive: true });
    fs.writeFileSync(dark.file('saved.json'), saved);
    const env = dark.env.bind(dark);
    dark.env = (display, extra = {}) => env(display, { GTK_THEME: 'Adwaita:dark', ...extra });
    await bench.site.down('refuse');
    s = await bench.session({ home: dark });
    await catalogShown();
    assert.equal(await s.url(), LOCAL);
    const page = await s.run(() => ({
      note: document.getElementById('note').textContent,
      dark: matchMedia('(prefers-color-scheme: dark)').matches,
      background: getComputedStyle(document.body).backgroundColor,
      color: getComputedStyle(document.body).color,
    }));
    assert.equal(page.note, 'The parts you viewed most recently, saved on this computer.');
    assert.deepEqual([page.dark, page.background, page.color], [true, 'rgb(16, 17, 19)', 'rgb(241, 242, 244)'], 'dark scheme');
    const saved2 = JSON.parse(saved.toString('utf8'));
    assert.equal((await tableRows()).length, catalogRows(saved2.items).length);
    await paintedShot('catalog-dark', [16, 17, 19]);

    await bench.site.up();
    const since = await bench.site.mark();
    await (await s.findElement('#retry')).click();
    await s.waitForUrl(`${site}/workspace`, { timeout: 20000, what: 'Try again to move to the workspace' });
    const log = await bench.site.log({ since });
    assert.equal(log[0]?.path, '/robots.txt', 'Try again probes first');
  });
});
