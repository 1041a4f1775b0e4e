// Which page may invoke which command, in the real program: a site page the
// five site commands and not cached_products, the local page all six, shell
// commands and misspelt names from nowhere; and the check uses the calling
// document's own URL, so a site page that invokes while it navigates to the
// local page is still refused.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, appUnavailable, waitFor } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL_OFFLINE = 'velmora://localhost/index.html?offline';
const REFUSED = 'cached_products: not allowed from this page';

// Every invoke's outcome, as the page sees it.
function invokeAll(calls) {
  const settle = ([cmd, args]) => window.__velmoraShell.invoke(cmd, args)
    .then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
  return Promise.all(calls.map(settle));
}

describe('command capabilities', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let s;
  let site;
  let products;
  before(async () => {
    bench = await startBench('shell-capabilities');
    s = await bench.session();
    site = bench.config.site;
    const r = await bench.site.request('/api/desktop/products?slugs=hydraulic-power-unit-5hp,deep-groove-ball-bearing-6200-2rs');
    products = JSON.parse(r.body).data;
    assert.equal(products.length, 2);
  });
  after(async () => {
    await bench?.stop();
  });

  test('a site page invokes app_version, scanner_mode, cache_products, notify and open_offline; cached_products is refused, other names are unknown', async () => {
    await s.navigate(`${site}/test/landing`);
    const [first] = products;
    const got = await s.run(invokeAll, [
      ['app_version'],
      ['scanner_mode', {}],
      ['cache_products', { items: [first], at: '2025-03-04T05:06:07.000Z' }],
      ['notify', { title: 'From the site', body: 'A site page may notify' }],
      ['cached_products'],
      ['Cached_products'],
      ['App_version'],
      ['shell.windows.list'],
      ['shell.event.emit', { event: 'x' }],
      ['notify', { title: null, body: 'x' }],
    ]);
    assert.deepEqual(got.slice(0, 5), [
      { ok: '1.0.0' }, { ok: false }, { ok: null }, { ok: null }, { error: REFUSED }]);
    // A name that is no command is unknown, not refused by the table.
    for (const [i, cmd] of [[5, 'Cached_products'], [6, 'App_version'], [7, 'shell.windows.list'], [8, 'shell.event.emit']]) {
      assert.deepEqual(got[i], { error: `${cmd}: unknown command` });
    }
    assert.match(got[9].error ?? '', /^notify: argument "title": /);

    const saved = s.home.readJson('saved.json');
    assert.equal(saved?.at, '2025-03-04T05:06:07.000Z');
    assert.deepEqual(saved.items.map((p) => p.slug), [first.slug]);
    await waitFor(() => s.home.notifications().length === 1, { what: 'the site page\'s notification' });
    assert.equal(s.home.notifications()[0].summary, 'From the site');

    // Last, since it leaves the page.
    assert.deepEqual(await s.run(invokeAll, [['open_offline']]), [{ ok: null }]);
    await s.waitForUrl(LOCAL_OFFLINE);
  });

  test('a rejection reaches the page whole: a NUL in the name, a lone surrogate in the name or an argument', async () => {
    await s.navigate(LOCAL_OFFLINE);
    const got = await s.run(invokeAll, [
      ['app_version\u0000x'],
      ['\u0000'],
      ['app_\ud800version'],
      ['notify', { title: 'Order \udc00', body: '' }],
      ['notify', { title: 'ok', body: 'x'.repeat(300) + '\ud83d' }],
      ['app_version'],
    ]);
    assert.deepEqual(got, [
      { error: 'app_version\u0000x: unknown command' },
      { error: '\u0000: unknown command' },
      { error: 'command name "app_\\ud800version" holds a lone surrogate (\\ud800)' },
      { error: 'notify: argument "title": "Order \\udc00" holds a lone surrogate (\\udc00)' },
      { error: `notify: argument "body": "${'x'.repeat(200)}\u2026" holds a lone surrogate (\\ud83d)` },
      { ok: '1.0.0' },
    ]);
  });

  test('the local page invokes all six', async () => {
    await s.navigate(LOCAL_OFFLINE);
    const [first, second] = products;
    const got = await s.run(invokeAll, [
      ['app_version'],
      ['scanner_mode'],
      ['cached_products'],
      ['cache_products', { items: [second], at: '2025-03-05T00:00:00.000Z' }],
      ['cached_products'],
      ['notify', { title: 'From the local page', body: '' }],
    ]);
    assert.deepEqual(got.slice(0, 2), [{ ok: '1.0.0' }, { ok: false }]);
    assert.deepEqual(got[2].ok?.items?.map((p) => p.slug), [first.slug], `what the site page saved: ${JSON.stringify(got[2])}`);
    assert.deepEqual(got[3], { ok: null });
    assert.equal(got[4].ok?.at, '2025-03-05T00:00:00.000Z');
    assert.deepEqual(got[4].ok.items.map((p) => p.slug), [second.slug, first.slug]);
    assert.deepEqual(got[5], { ok: null });
    await waitFor(() => s.home.notifications().length === 2, { what: 'the local page\'s notification' });

    // (index.html without the query would move on to the site by itself)
    await s.run(() => {
      window.__kept = true;
    });
    assert.deepEqual(await s.run(invokeAll, [['open_offline']]), [{ ok: null }]);
    await s.waitForScript(() => window.__kept === undefined, [], { what: 'open_offline to load the offline view again' });
    assert.equal(await s.url(), LOCAL_OFFLINE);
  });

  test('a site page that invokes cached_products while it moves to the local page is refused', async () => {
    // The page starts the move (open_offline, which has the window load the
    // local page, or location.href) and keeps invoking until it is unloaded.
    // The window's address is the local page's long before this document
    // goes: every call must still be judged by the document that made it.
    // What the page saw goes to the store as it leaves.
    const moves = ['open_offline', 'location', 'open_offline'];
    for (let round = 1; round <= moves.length; round++) {
      await s.navigate(`${site}/test/landing?round=${round}`);
      const since = await bench.site.mark();
      await s.executeScript(`
        const [local, site, round, how] = arguments;
        const seen = { sent: 0, refused: 0, resolved: 0, other: [] };
        const tell = (what) => fetch(site + '/test/landing?race=' + round + '&seen=' + encodeURIComponent(what),
          { keepalive: true, cache: 'no-store' });
        let leaving = false;
        addEventListener('pagehide', () => { leaving = true; tell(JSON.stringify(seen)); });
        // Long tasks that call every 2 ms: the program gets the calls all along
        // the navigation, and the page, busy, holds back the commit of the
        // local page, so the answers reach this document. Between two tasks
        // the navigation moves on.
        const tick = new MessageChannel();
        const next = () => {
          if (leaving || seen.sent >= 2000) return;
          const end = performance.now() + 30;
          let at = 0;
          while (performance.now() < end) {
            if (performance.now() < at) continue;
            at = performance.now() + 2;
            seen.sent++;
            window.__velmoraShell.invoke('cached_products').then(
              (value) => { seen.resolved++; tell('resolved ' + JSON.stringify(value)); },
              (error) => { if (error === '${REFUSED}') seen.refused++; else seen.other.push(String(error)); });
          }
          tick.port2.postMessage(0);
        };
        tick.port1.onmessage = next;
        if (how === 'location') location.href = local;
        else window.__velmoraShell.invoke('open_offline');
        next();
      `, [LOCAL_OFFLINE, site, round, moves[round - 1]]);
      await s.waitForUrl(LOCAL_OFFLINE);
      const reports = await waitFor(async () => {
        const log = (await bench.site.log({ since, path: '/test/landing' })).filter((e) => e.query.startsWith(`race=${round}&`));
        return log.some((e) => e.query.includes('refused')) && log;
      }, { timeout: 10000, what: 'the page\'s report as it left' });
      const seen = reports.map((e) => new URLSearchParams(e.query).get('seen'));
      const summary = JSON.parse(seen.find((x) => x.startsWith('{')));
      assert.deepEqual(seen.filter((x) => x.startsWith('resolved')), [], `round ${round}: nothing resolved`);
      assert.deepEqual([summary.resolved, summary.other], [0, []], `round ${round}: ${JSON.stringify(summary)}`);
      assert.ok(summary.refused >= 1, `round ${round}: the page invoked while leaving: ${JSON.stringify(summary)}`);
    }
  });
});
