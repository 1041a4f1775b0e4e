// The store's website data across restarts, on the real program: a login
// cookie with Max-Age and local storage survive Ctrl+Q and a new start, a
// session cookie does not, every folder is 0700 whatever the umask, and a
// damaged cookie store is moved aside (and kept) while the program goes on
// with a new one, and a link planted in place of a folder is never followed.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const LOGIN = 'store_login=k-20250301; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax';

describe('website data', { skip: gate(appUnavailable({ needAutomation: true, needInject: true })) }, () => {
  let bench;
  let site;
  before(async () => {
    bench = await startBench('shell-website-data');
    site = bench.config.site;
    // The store's login page sets a cookie that outlives the session; the store
    // itself gives every HTML answer a session cookie (store_session, no expiry).
    await bench.site.rule({ path: '/test/login', status: 200, content_type: 'text/html; charset=utf-8',
      body: '<!doctype html><title>Signed in</title><p id="signed-in">Signed in</p>', headers: { 'Set-Cookie': LOGIN } });
  });
  after(async () => {
    await bench?.stop();
  });

  // The cookies the store got with the first request for `route` since `since`,
  // by name. The store gives every page without a session a new store_session.
  async function cookiesSent(route, since) {
    const e = await bench.site.waitForRequest((x) => x.path === route, { since });
    return Object.fromEntries((e.headers.cookie ?? '').split(/;\s*/).filter(Boolean)
      .map((c) => [c.slice(0, c.indexOf('=')), c.slice(c.indexOf('=') + 1)]));
  }

  // Ctrl+Q on the window, as a user ends the program.
  async function quit() {
    const id = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
    await x11.activate(bench.env, id);
    await x11.pressKeys(bench.env, 'ctrl+q');
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Velmora$' })).length === 0,
      { what: 'the program to end' });
  }

  async function signIn(home) {
    const s = await bench.session({ home });
    await s.navigate(`${site}/test/login`);
    await s.navigate(`${site}/test/landing`);
    await s.run(() => localStorage.setItem('e2e.kept', 'from the first run'));
    return s;
  }

  const mode = (p) => fs.statSync(p).mode & 0o7777;

  test('the login cookie and local storage survive Ctrl+Q and a restart, the session cookie does not; every folder is 0700 under umask 000', async () => {
    const home = bench.newHome('restart');
    const old = process.umask(0o000);
    let s;
    try {
      s = await signIn(home); // the program is started under this umask
    } finally {
      process.umask(old);
    }
    const since = await bench.site.mark();
    await s.navigate(`${site}/test/landing?again`);
    const first = await cookiesSent('/test/landing', since);
    assert.deepEqual(Object.keys(first).sort(), ['store_login', 'store_session']);
    await quit();

    const folders = [home.appDir, path.join(home.appDir, 'webkit'), path.join(home.cacheHome, 'com.velmora.desktop'),
      path.join(home.cacheHome, 'com.velmora.desktop', 'webkit')];
    assert.deepEqual(folders.map(mode), folders.map(() => 0o700), folders.join(' '));
    assert.ok(fs.statSync(path.join(home.appDir, 'webkit', 'cookies.sqlite')).size > 0, 'the cookie store was written');
    for (const own of ['settings.json', 'saved.json', '.window-state.json']) {
      assert.ok(!fs.existsSync(path.join(home.appDir, 'webkit', own)), `${own} is not among the website data`);
    }

    const again = await bench.session({ home });
    const next = await bench.site.mark();
    await again.navigate(`${site}/test/landing`);
    // The program's own start (the workspace) has begun a new session by now.
    const later = await cookiesSent('/test/landing', next);
    assert.equal(later.store_login, first.store_login, 'the login is kept');
    assert.notEqual(later.store_session, first.store_session, 'the session is over');
    assert.equal(await again.run(() => localStorage.getItem('e2e.kept')), 'from the first run');
    await quit();
  });

  test('a link planted in place of the website-data folder or the cache folder is replaced by a folder of the program\'s own; what it pointed to stays as it was', async () => {
    const home = bench.newHome('links');
    const elsewhere = (name) => {
      const d = path.join(home.root, name);
      fs.mkdirSync(d, { mode: 0o755 });
      fs.chmodSync(d, 0o755);
      fs.writeFileSync(path.join(d, 'kept'), 'not the program\'s');
      return d;
    };
    const targets = [elsewhere('elsewhere-data'), elsewhere('elsewhere-cache')];
    const webkit = path.join(home.appDir, 'webkit');
    const cacheRoot = path.join(home.cacheHome, 'com.velmora.desktop');
    fs.mkdirSync(home.appDir, { recursive: true, mode: 0o700 });
    fs.symlinkSync(targets[0], webkit);
    fs.symlinkSync(targets[1], cacheRoot);

    const s = await signIn(home);
    assert.equal(await s.run(() => localStorage.getItem('e2e.kept')), 'from the first run');
    await quit();
    for (const d of [webkit, cacheRoot, path.join(cacheRoot, 'webkit')]) {
      const st = fs.lstatSync(d);
      assert.ok(st.isDirectory(), `${d} is a folder, not a link`);
      assert.equal(st.mode & 0o7777, 0o700, d);
    }
    assert.ok(fs.statSync(path.join(webkit, 'cookies.sqlite')).size > 0, 'the cookie store is in the program\'s own folder');
    for (const d of targets) {
      assert.deepEqual(fs.readdirSync(d), ['kept'], `nothing written to ${d}`);
      assert.equal(mode(d), 0o755, `${d} keeps its mode`);
    }
  });

  test('a truncated cookie store is moved aside and kept; the program starts with a new one that keeps the next login', async () => {
    const donor = bench.newHome('donor');
    await signIn(donor);
    await quit();
    const whole = fs.readFileSync(path.join(donor.appDir, 'webkit', 'cookies.sqlite'));

    const home = bench.newHome('damaged');
    const store = path.join(home.appDir, 'webkit', 'cookies.sqlite');
    fs.mkdirSync(path.dirname(store), { recursive: true });
    const truncated = whole.subarray(0, Math.floor(whole.length / 2) + 100);
    fs.writeFileSync(store, truncated);

    await signIn(home);
    const aside = fs.readdirSync(path.dirname(store)).filter((f) => /^cookies\.sqlite\.bad-\d{8}T\d{6}Z$/.test(f));
    assert.equal(aside.length, 1, `moved aside: ${fs.readdirSync(path.dirname(store))}`);
    assert.deepEqual(fs.readFileSync(path.join(path.dirname(store), aside[0])), truncated, 'kept as it was');
    await quit();

    const again = await bench.session({ home });
    const since = await bench.site.mark();
    await again.navigate(`${site}/test/landing`);
    assert.ok('store_login' in await cookiesSent('/test/landing', since), 'the new store kept the login');
    await quit();
  });
});
