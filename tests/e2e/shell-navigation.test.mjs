// Where the main window may go, through the real web view and the store's
// test pages: links of every kind, target=_blank and a base target, window.open,
// blob URLs, embedded frames and downloads. The window stays (or moves where it
// may), the recording URL handler receives exactly the URLs it should, no
// second window opens, frames of other origins are not loaded, nothing is saved.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, sleep, x11, wayland } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL_OFFLINE = 'velmora://localhost/index.html?offline';
const STAY = 'stay';

describe('navigation and new windows', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let s;
  let site;
  let urls;
  // Every URL the default handler should have been given, in order.
  const expected = [];

  before(async () => {
    bench = await startBench('shell-navigation');
    s = await bench.session();
    site = bench.config.site;
    urls = bench.site.urls;
  });
  after(async () => {
    await bench?.stop();
  });

  // Opens a test page and marks its document, so that a later check can tell
  // that this very document is still shown.
  async function open(page) {
    await s.navigate(`${site}/test/${page}`);
    await s.run(() => {
      window.__kept = true;
    });
  }

  async function kept() {
    return s.run(() => window.__kept === true);
  }

  async function handedOver(url) {
    expected.push(url);
    await waitFor(() => s.home.openedUrls().filter((u) => u === url).length >= expected.filter((u) => u === url).length,
      { timeout: 15000, what: `the default handler to get ${url}` });
  }

  // Runs one case: click `id` on `page`; `to` is where the window must be
  // afterwards (STAY: the same document), `external` what the handler gets,
  // `fetched` the store path of a load the click starts and the view refuses.
  async function clickCase(page, id, to, external, fetched) {
    await open(page);
    const from = await s.url();
    const since = fetched ? await bench.site.mark() : 0;
    await (await s.findElement(`#${id}`)).click();
    if (fetched) {
      // Until its answer is refused, the window reports the address it is
      // loading; back at its own, the load is over.
      await bench.site.waitForRequest(fetched, { since });
      await s.waitForUrl(from, { what: `${page}#${id}: the load of ${fetched} to end` });
    }
    if (to === STAY) {
      assert.equal(await s.url(), from, `${page}#${id}: the window stays`);
      assert.ok(await kept(), `${page}#${id}: the document stays`);
    } else {
      await s.waitForUrl(to, { what: `${page}#${id} to show ${to}` });
    }
    if (external) await handedOver(external);
  }

  test('links: the site and the local page stay inside, other web, mail and phone addresses go out, the rest goes nowhere', async () => {
    const cases = [
      ['site', `${site}/test/landing?via=link`],
      ['site-absolute', `${site}/test/landing?via=absolute#part`],
      ['other-origin', STAY, `${urls.other}/test/landing?via=link`],
      ['site-http', STAY, `${urls.http}/test/landing?via=http`],
      ['site-other-port', STAY, `${urls.alt}/test/landing?via=port`],
      ['mailto', STAY, 'mailto:orders@velmora.example?subject=Quote%20request'],
      ['tel', STAY, 'tel:+1-800-555-0123'],
      ['ftp', STAY],
      ['file', STAY],
      ['data', STAY],
      ['about-blank', 'about:blank'],
      ['about-blank-fragment', STAY],
      ['about-srcdoc', STAY],
      ['other-scheme', STAY],
      ['local-offline', LOCAL_OFFLINE],
      ['blank-site', `${site}/test/landing?via=blank`],
      ['blank-other', STAY, `${urls.other}/test/landing?via=blank`],
      ['blank-mailto', STAY, 'mailto:orders@velmora.example'],
    ];
    const since = await bench.site.mark();
    for (const [id, to, external] of cases) await clickCase('links', id, to, external);
    for (const [id, to, external] of [
      ['site', `${site}/test/landing?via=base`],
      ['other-origin', STAY, `${urls.other}/test/landing?via=base`],
    ]) await clickCase('base-blank', id, to, external);

    // Nothing handed out was requested from the store. (WebKit may open a
    // connection ahead of the decision; no request goes over it.)
    const elsewhere = (await bench.site.log({ since })).filter((e) => e.listener !== 'site' && e.method);
    assert.deepEqual(elsewhere.map((e) => `${e.listener} ${e.target}`), []);
  });

  test('window.open: a site address moves the main window, others go out or nowhere, the page never gets a window', async () => {
    const cases = [
      ['open-other', `${urls.other}/test/landing?via=open`],
      ['open-blank'],
      ['open-none'],
      ['open-mailto', 'mailto:orders@velmora.example'],
      ['open-ftp'],
      ['open-local'],
    ];
    for (const [id, external] of cases) {
      await clickCase('popups', id, STAY, external);
      assert.equal(await s.run(() => document.getElementById('result').textContent), `${id}: null`,
        `${id}: the page gets no window`);
    }
    await clickCase('popups', 'open-site', `${site}/test/landing?via=open`);
  });

  test('a blob URL made by a site page loads in the window', async () => {
    await clickCase('blob', 'go-blob', (u) => u.startsWith(`blob:${site}/`));
    assert.equal(await s.run(() => document.getElementById('blob')?.textContent), 'Made by the site');
  });

  test('frames: the site, about:blank and the site\'s blobs load; other origins are not loaded and go out on every load', async () => {
    // kind: [loads, the URL handed out at each load of the page]
    const kinds = {
      site: [true],
      blank: [true],
      blob: [true],
      srcdoc: [false],
      data: [false],
      cross: [false, `${urls.other}/test/embed?kind=cross`],
      http: [false, `${urls.http}/test/embed?kind=http`],
      'other-port': [false, `${urls.alt}/test/embed?kind=other-port`],
    };
    const since = await bench.site.mark();
    for (const [kind, [loads, external]] of Object.entries(kinds)) {
      const page = `${site}/test/frame?kind=${kind}`;
      for (const round of [1, 2]) {
        if (round === 1) await s.navigate(page);
        else await s.refresh();
        assert.equal(await s.url(), page, `${kind}: the window stays`);
        if (external) await handedOver(external);
      }
      // What a same-origin frame shows can be read; a cross-origin one is
      // told by the store's log below.
      const seen = await s.run(() => {
        const f = document.getElementById('f');
        let doc = null;
        try {
          doc = f.contentDocument;
        } catch {
          // cross-origin
        }
        return { readable: Boolean(doc), url: doc?.URL ?? null, embedded: Boolean(doc?.getElementById('embedded')) };
      });
      if (kind === 'site' || kind === 'blob') assert.ok(seen.embedded, `${kind}: the frame loaded: ${JSON.stringify(seen)}`);
      if (kind === 'blank') assert.equal(seen.url, 'about:blank');
      if (kind === 'srcdoc') assert.ok(!seen.embedded, `srcdoc: the frame's inline document is not loaded: ${JSON.stringify(seen)}`);
    }
    const embeds = (await bench.site.log({ since })).filter((e) => e.path === '/test/embed');
    assert.deepEqual([...new Set(embeds.map((e) => `${e.listener} ${e.query}`))], ['site kind=site'],
      'only the site\'s frame was fetched');
  });

  test('downloads: a download link and an attachment save nothing', async () => {
    await clickCase('links', 'download', STAY);
    await clickCase('links', 'attachment', STAY, undefined, '/test/files/catalog.bin');
    await sleep(1000); // a download, had one started, would have been written by now
    const found = [];
    const walk = (dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) walk(p);
        else if (/price-list|catalog\.bin/.test(e.name)) found.push(p);
      }
    };
    walk(s.home.root);
    assert.deepEqual(found, [], 'no file was saved');
  });

  test('through all of it: one window, and the handler got exactly the expected URLs', async () => {
    assert.deepEqual((await s.windowHandles()).length, 1, 'one web view');
    if (bench.display.kind === 'wayland') {
      // Every window of the session is the program's.
      assert.deepEqual((await wayland.views(bench.env)).map((v) => v.name), ['Velmora'], 'one window');
    } else {
      const [id, ...more] = await x11.findWindows(bench.env, { name: '^Velmora$' });
      assert.deepEqual(more, [], 'one window');
      const pid = await x11.windowPid(bench.env, id);
      assert.deepEqual(await x11.findWindows(bench.env, { pid }), [id], 'no other window of the program');
    }
    // A URL handed over late would show up now.
    await sleep(1000);
    assert.deepEqual([...s.home.openedUrls()].sort(), [...expected].sort());
  });
});
