// The main window and the local page, on the real program: the window's title
// and size, the start from the local page to the store's workspace, and the
// local origin's documents with their content-security policy, proven by effect.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run, x11, SOURCE_DIR } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL = 'velmora://localhost/index.html';

describe('main window', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('window');
  });
  after(async () => {
    await bench?.stop();
  });

  test('one window "Velmora" 1280 wide opens on the local page and moves to the workspace', async () => {
    const since = await bench.site.mark();
    const app = await bench.launch();
    const id = await app.window();
    assert.equal(await x11.title(bench.env, id), 'Velmora');
    assert.equal((await x11.findWindows(bench.env, { name: '^Velmora$' })).length, 1, 'exactly one window');

    const g = await x11.geometry(bench.env, id);
    assert.equal(g.width, 1280, 'inner width');
    assert.ok(g.height > 840 && g.height < 900, `the page's 840 and the menu bar: ${g.height}`);
    assert.ok(g.mapped);
    assert.ok(g.frame, 'the window manager framed the window');

    // The local page probes the store, then replaces itself with the workspace.
    const probe = await bench.site.waitForRequest('/robots.txt', { since, timeout: 30000 });
    const work = await bench.site.waitForRequest((e) => e.path === '/workspace' && e.method === 'GET',
      { since, timeout: 30000, what: 'the window to load the workspace' });
    assert.ok(work.seq > probe.seq, 'the workspace is loaded after the probe');
    assert.ok(app.running, `the program is still running: ${app.stderr()}`);

    // The page is drawn a moment after it loads: wait until the window shows
    // more than a blank area (a blank window compresses to a few kB).
    const shot = await waitFor(async () => {
      const file = await bench.screenshot('main-window', id);
      return fs.statSync(file).size > 20000 && file;
    }, { timeout: 20000, interval: 250, what: 'the workspace to be drawn in the window' });
    assert.ok(fs.existsSync(shot), 'a screenshot of the window is kept');
  });
});

describe('window icon', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('window-icon', { site: false });
  });
  after(async () => {
    await bench?.stop();
  });

  // The sizes of the images in the window's _NET_WM_ICON, smallest first.
  async function iconSizes(app) {
    const id = await app.window();
    return waitFor(async () => {
      const r = await run('xprop', ['-id', String(id), '_NET_WM_ICON'], { env: bench.env });
      const sizes = [...r.stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]);
      return sizes.length > 0 && sizes.sort((a, b) => a[0] - b[0]);
    }, { what: 'the window\'s icon' });
  }

  test('the installed icon from the theme, the embedded 32 × 32 without it', async () => {
    const bare = await bench.launch();
    assert.deepEqual(await iconSizes(bare), [[32, 32]], 'no icon installed: the embedded one');
    assert.equal((await bare.close()).code, 0);

    const home = bench.newHome('installed');
    fs.cpSync(path.join(SOURCE_DIR, 'icons', 'hicolor'), path.join(home.dataHome, 'icons', 'hicolor'), { recursive: true });
    const installed = await bench.launch({ home });
    // GTK hands the window manager the theme's icon in the sizes it picks
    // (32 and 64 here); the task switcher finds every size by the name.
    const sizes = (await iconSizes(installed)).map(([w]) => w);
    assert.ok(sizes.includes(32) && sizes.some((w) => w > 32), `the theme's sizes: ${sizes}`);
    assert.equal((await installed.close()).code, 0);
  });
});

describe('local page', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let s;
  before(async () => {
    bench = await startBench('local-page');
    s = await bench.session();
    await s.navigate(`${LOCAL}?offline`);
    // With ?offline the page's own module shows the saved catalog at once.
    await s.waitForScript(() => !document.getElementById('offline').hidden,
      [], { what: 'the saved catalog to show' });
  });
  after(async () => {
    await bench?.stop();
  });

  test('the page\'s own script runs; an inline script and an inline style are blocked', async () => {
    const r = await s.run(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.append(script);
      const p = document.createElement('p');
      p.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.append(p);
      await new Promise((ok) => setTimeout(ok, 200));
      return {
        inlineRan: window.__inlineRan,
        color: getComputedStyle(p).color,
        violations,
        connectingHidden: document.getElementById('connecting').hidden,
        note: document.getElementById('note').textContent,
        emptyShown: !document.getElementById('empty').hidden,
        focus: document.activeElement && document.activeElement.id,
      };
    });
    assert.equal(r.inlineRan, false, 'an inline script must not run');
    assert.notEqual(r.color, 'rgb(1, 2, 3)', 'an inline style attribute must not apply');
    assert.ok(r.violations.some((d) => d.startsWith('script-src')), `violations: ${r.violations}`);
    assert.ok(r.violations.some((d) => d.startsWith('style-src')), `violations: ${r.violations}`);
    // What offline.js does with ?offline, on a fresh home: an empty saved catalog.
    assert.equal(r.connectingHidden, true);
    assert.match(r.note, /^(The parts you viewed most recently|You are offline)/);
    assert.equal(r.emptyShown, true);
    assert.equal(r.focus, 'q');
  });

  test('the page is 1280 × 840, the menu bar on top of it', async () => {
    assert.deepEqual(await s.run(() => [window.innerWidth, window.innerHeight]), [1280, 840]);
  });

  test('index.html and index.html?offline are one document, with the policy header; an unknown path is a 404', async () => {
    const site = bench.config.site;
    const r = await s.run(async (local) => {
      const a = await fetch(local);
      const b = await fetch(`${local}?offline`);
      const missing = await fetch('velmora://localhost/nope');
      const doc = (text) => new DOMParser().parseFromString(text, 'text/html');
      return {
        a: [a.status, a.headers.get('content-type'), await a.text()],
        b: [b.status, b.headers.get('content-type'), await b.text()],
        csp: a.headers.get('content-security-policy'),
        missing: missing.status,
        connecting: doc(await (await fetch(local)).text()).getElementById('connecting')?.textContent,
      };
    }, LOCAL);
    assert.equal(r.a[0], 200);
    assert.match(r.a[1], /^text\/html/);
    assert.deepEqual(r.b, r.a);
    assert.equal(r.connecting, 'Connecting to Velmora…');
    assert.equal(r.missing, 404);
    // The exact header is the unit tests' business; here: it reaches the page.
    assert.match(r.csp ?? '', /script-src 'self'/);
    assert.match(r.csp, /connect-src [^;]*/);
    assert.ok(/connect-src [^;]*/.exec(r.csp)[0].split(' ').includes(site), `connect-src names ${site}: ${r.csp}`);
  });

  test('the page may reach the store and nowhere else', async () => {
    const since = await bench.site.mark();
    const other = bench.site.urls.other;
    const r = await s.run(async (site, elsewhere) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
      const outcome = (p) => p.then(() => 'answered', (e) => `failed: ${e.name}`);
      return {
        site: await outcome(fetch(`${site}/robots.txt?from=local`, { mode: 'no-cors', cache: 'no-store' })),
        other: await outcome(fetch(`${elsewhere}/robots.txt?from=local`, { mode: 'no-cors', cache: 'no-store' })),
        violations,
      };
    }, bench.config.site, other);
    assert.equal(r.site, 'answered');
    assert.match(r.other, /^failed/);
    assert.ok(r.violations.some((u) => u.startsWith(other)), `violations: ${r.violations}`);
    const log = await bench.site.log({ since, path: '/robots.txt' });
    assert.deepEqual(log.map((e) => [e.listener, e.query]), [['site', 'from=local']],
      'only the store was asked');
  });

  test('a screenshot of the page is kept', async () => {
    const png = Buffer.from(await s.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    fs.writeFileSync(path.join(bench.dir, 'local-page-offline.png'), png);
    await bench.screenshot('local-page-screen');
  });
});
