// The program's own page when a store page cannot be loaded, on the real
// window: the store stopped mid-session, then a link followed. The page says
// what failed and why under the local origin's policy, offers the saved
// catalog, and Try again, Reload, Back and Forward all lead to the failed
// address, never to the error page itself. A certificate the program does not
// trust gets the same page with its reason and no way past it. When the
// network comes back, the page tries the address once by itself. A page may
// open the error page itself only naming an address the window would load.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run, x11, SITE_DIR } from './lib/bench.mjs';
import { webProcesses } from './lib/proc.mjs';
import { startSite } from './lib/site.mjs';
import { startPortal } from './lib/portal.mjs';
import { gate } from './lib/gate.mjs';

const ERROR_PAGE = 'velmora://localhost/error.html?';

describe('load failures', { skip: gate(appUnavailable({ needAutomation: true, needInject: true })) }, () => {
  let bench;
  let s;
  let site;
  let id;
  before(async () => {
    bench = await startBench('shell-load-failure');
    s = await bench.session();
    site = bench.config.site;
    [id] = await x11.findWindows(bench.env, { name: '^Velmora$' });
  });
  after(async () => {
    await bench?.stop();
  });

  // A real click on a link of the page, as a user follows it.
  async function follow(url) {
    await s.run((href) => {
      const a = Object.assign(document.createElement('a'), { href, id: 'e2e-link', textContent: 'next' });
      document.body.prepend(a);
    }, url);
    await (await s.findElement('#e2e-link')).click();
  }

  // What the error page shows, once it is there.
  const errorPage = () => s.waitForScript(() => {
    const reason = document.getElementById('reason');
    if (!location.href.startsWith('velmora://localhost/error.html?') || !reason?.textContent) return undefined;
    const shown = (e) => e !== null && !e.hidden && e.getClientRects().length > 0;
    return {
      heading: document.querySelector('h1').textContent,
      reason: reason.textContent,
      address: shown(document.getElementById('where')) ? document.getElementById('address').textContent : null,
      retry: shown(document.getElementById('retry')),
      catalog: document.getElementById('catalog').href,
      focus: document.activeElement?.id,
      controls: [...document.querySelectorAll('a, button, input')].filter(shown).map((e) => e.id),
    };
  }, [], { what: 'the program\'s error page' });

  test('the store stopped mid-session: a link shows the program\'s page with the address and the reason, under the local policy', async () => {
    await s.navigate(`${site}/test/landing`);
    await bench.site.down('refuse');
    const failed = `${site}/test/landing?after=stop`;
    await follow(failed);
    const page = await errorPage();
    assert.deepEqual(page, {
      heading: 'This page could not be loaded',
      reason: 'The store did not accept the connection. It may be down for a moment.',
      address: failed,
      retry: true,
      catalog: 'velmora://localhost/index.html?offline',
      focus: 'retry',
      controls: ['retry', 'catalog'],
    });
    assert.equal(await s.url(), failed, 'the window\'s address is the failed one');
    await bench.screenshot('error-page', id);

    const policy = await s.run(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      window.__inlineRan = false;
      document.head.append(Object.assign(document.createElement('script'), { textContent: 'window.__inlineRan = true;' }));
      const other = await fetch('https://example.com/', { mode: 'no-cors' }).then(() => 'answered', () => 'blocked');
      return { inlineRan: window.__inlineRan, other, violations, origin: location.origin };
    });
    assert.equal(policy.inlineRan, false, 'an inline script is blocked');
    assert.equal(policy.other, 'blocked', 'no connection beyond the store');
    assert.ok(policy.violations.some((d) => d.startsWith('script-src')), `violations: ${policy.violations}`);
  });

  test('Reload (Ctrl+R, F5) while the store is down tries the address again and keeps it as the entry', async () => {
    const failed = await s.url();
    for (const keys of ['ctrl+r', 'F5']) {
      await s.run(() => { window.__kept = true; });
      await x11.activate(bench.env, id);
      await x11.pressKeys(bench.env, keys);
      await s.waitForScript(() => window.__kept === undefined && document.getElementById('reason')?.textContent,
        [], { what: `${keys} to load the page again` });
      assert.equal(await s.url(), failed, `${keys}: the entry is still the failed address`);
      assert.ok((await errorPage()).address === failed);
    }
  });

  test('the saved catalog link opens the offline view; Back returns to the failed address, Try again loads it in the error page\'s place once the store is back', async () => {
    const failed = await s.url();
    const length = await s.run(() => history.length);
    await (await s.findElement('#catalog')).click();
    await s.waitForUrl('velmora://localhost/index.html?offline');
    await s.back();
    await errorPage();
    assert.equal(await s.url(), failed);

    await bench.site.up();
    const since = await bench.site.mark();
    await (await s.findElement('#retry')).click();
    await s.waitForScript(() => document.getElementById('landing') !== null, [], { what: 'the store page' });
    assert.equal(await s.url(), failed);
    await bench.site.waitForRequest((e) => e.path === '/test/landing' && e.query === 'after=stop', { since });
    // [..., the page before, the failed address, the offline view]: Try again
    // took the error page's place.
    assert.equal(await s.run(() => history.length), length + 1);

    await s.back();
    await s.waitForUrl(`${site}/test/landing`, { what: 'Back to the page before the failure' });
    await s.forward();
    await s.waitForScript(() => document.getElementById('landing') !== null && location.search === '?after=stop',
      [], { what: 'Forward to the address, now loaded' });
    await s.forward();
    await s.waitForUrl('velmora://localhost/index.html?offline');
  });

  test('a certificate the program does not trust: the same page with the certificate\'s reason, and no way past it', async () => {
    const certDir = path.join(bench.dir, 'untrusted-cert');
    const made = await run(path.join(SITE_DIR, 'make-cert'), [certDir]);
    assert.equal(made.code, 0, made.stderr);
    await bench.site.down('refuse');
    const impostor = await startSite({ port: bench.config.sitePort, certDir, dir: path.join(bench.dir, 'impostor'), extras: false });
    try {
      const failed = `${site}/test/landing?certificate`;
      await follow(failed);
      const page = await errorPage();
      assert.equal(page.reason, 'The store\'s identity could not be confirmed, so the page was not loaded: ' +
        'its certificate is not from an authority this computer trusts.');
      assert.equal(page.address, failed);
      assert.deepEqual(page.controls, ['retry', 'catalog'], 'nothing that goes past the certificate');
      const log = fs.readFileSync(path.join(bench.dir, 'impostor', 'store-requests.jsonl'), 'utf8');
      assert.doesNotMatch(log, /"path": "\/test\/landing"/, 'no request reached the untrusted server');
    } finally {
      await impostor.stop();
      await bench.site.up();
    }
  });

  test('a page opens the error page only naming an address the window would load itself', async () => {
    await s.navigate(`${site}/test/landing?forged`);
    const elsewhere = 'https://other.example/collect';
    const forged = [
      `${ERROR_PAGE}url=${encodeURIComponent(elsewhere)}&reason=refused`,
      `${ERROR_PAGE}reason=refused&u%72l=${encodeURIComponent(elsewhere)}`,
      `${ERROR_PAGE}url=javascript%3Aalert(1)&reason=refused`,
      `http://velmora.localhost/error.html?url=${encodeURIComponent(elsewhere)}&reason=refused`,
    ];
    for (const url of forged) {
      await s.run(() => { window.__kept = true; });
      await follow(url);
      // The window decides a link before it answers a later call of the page:
      // once one is answered, a navigation let through would have begun.
      await s.run(() => window.__velmoraShell.invoke('app_version'));
      assert.equal(await s.url(), `${site}/test/landing?forged`, url);
      assert.equal(await s.run(() => window.__kept), true, `${url}: the page stays`);
    }
    assert.deepEqual(s.home.openedUrls(), [], 'nothing handed to the system');

    // Naming an address of the store, it opens, and Try again goes there.
    const named = `${site}/test/landing?named`;
    await follow(`${ERROR_PAGE}url=${encodeURIComponent(named)}&reason=refused`);
    const page = await errorPage();
    assert.equal(page.address, named);
    assert.equal(page.retry, true);
    await (await s.findElement('#retry')).click();
    await s.waitForScript(() => document.getElementById('landing') !== null && location.search === '?named',
      [], { what: 'Try again to load the named address' });
  });

  test('when the network comes back, the page tries the address once by itself', async () => {
    const home = bench.newHome('network');
    const portal = await startPortal(bench, home);
    await s.close();
    s = await bench.session({ home, bus: portal.bus });
    id = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
    await s.navigate(`${site}/test/landing`);
    await bench.site.down('refuse');
    const failed = `${site}/test/landing?network`;
    await follow(failed);
    await errorPage();
    const mark = () => s.run(() => { window.__kept = true; });
    const kept = () => s.run(() => window.__kept === true);

    // The first return of the network: one try, which fails while the store is down.
    // The program reads the state when the portal says it changed: it must have
    // read "no network" before the network comes back, or it sees no change.
    const available = () => portal.calls().filter((c) => c.method === 'GetAvailable').length;
    const before = available();
    await portal.setNetwork(false);
    await waitFor(() => available() > before, { what: 'the program to read that the network went' });
    await mark();
    await portal.setNetwork(true);
    await s.waitForScript(() => window.__kept === undefined && document.getElementById('reason')?.textContent,
      [], { what: 'the page to try again by itself' });
    assert.equal(await s.url(), failed);

    // The next return tries no more, though the store is back now.
    await bench.site.up();
    const since = await bench.site.mark();
    await mark();
    const asked = available();
    await portal.setNetwork(false);
    await portal.setNetwork(true);
    // The portal's messages arrive in order: once a later style change is seen,
    // the program has handled the network's return.
    await waitFor(() => available() >= asked + 2, { what: 'the program to read the network state twice' });
    await portal.setColorScheme(1);
    await s.waitForScript(() => matchMedia('(prefers-color-scheme: dark)').matches, [], { what: 'the barrier' });
    assert.ok(await kept(), 'no second try');
    assert.deepEqual((await bench.site.log({ since, path: '/test/landing' })).map((e) => e.query), []);

    // Try again is still there.
    await (await s.findElement('#retry')).click();
    await s.waitForScript(() => document.getElementById('landing') !== null, [], { what: 'Try again' });
    assert.equal(await s.url(), failed);
  });
});

// Without WebDriver, whose session ends with the page's process: the error
// page is seen as a load of its own, and its Try again (focused) by keys.
describe('the page\'s process', { skip: gate(appUnavailable({ needInject: true })) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('shell-page-process');
  });
  after(async () => {
    await bench?.stop();
  });

  test('the page\'s process ends under it: the window says so instead of going blank, and Try again loads the page anew', async () => {
    let since = await bench.site.mark();
    const app = await bench.launch({ extraEnv: { VELMORA_TRACE_LOADS: '1' } });
    const win = await app.window();
    await bench.site.waitForRequest((e) => e.path === '/workspace', { since, timeout: 30000 });
    const loads = () => app.stderr().split('\n').filter((l) => l.startsWith('velmora: load-finished'));
    await waitFor(() => loads().some((l) => l.endsWith('/workspace')), { what: 'the workspace to load' });

    const program = await x11.windowPid(bench.env, win);
    const killed = webProcesses(program);
    assert.ok(killed.length >= 1, 'the page has a process of its own');
    const before = loads().length;
    since = await bench.site.mark();
    for (const pid of killed) process.kill(Number(pid), 'SIGKILL');
    // The error page, in the workspace's place.
    await waitFor(() => loads().length > before && loads().at(-1).endsWith('/workspace'),
      { what: 'the error page in the workspace\'s place' });
    assert.ok(app.running, 'the program goes on');
    await bench.screenshot('page-process-ended', win);

    await x11.activate(bench.env, win);
    await x11.pressKeys(bench.env, 'Return');
    await bench.site.waitForRequest((e) => e.path === '/workspace', { since, what: 'Try again to load the workspace' });
    assert.equal((await app.close()).code, 0);
  });
});
