// Scanner mode in the real program, driven by real key events through XTEST:
// the menu's shortcut switches it, a scanner's burst (Shift sent as key reports
// of its own around each capital) becomes a look-up of the code and its keys
// from the fourth on never reach the page, a person's typing reaches the page
// untouched. The keys that reach the page are read from the store's key log
// page (/test/keys).
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, sleep, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';
import { loadKeyLog, clearKeyLog, clearKeyLogAfter, keydowns } from './lib/keylog.mjs';

const BADGE = 'Scanner mode: scan a label to look it up';

// What the page's own keydown listeners see of `text` typed with a real Shift
// before every capital, when the decoder withholds the fourth character on and
// the closing Enter: the first three characters and every Shift press (a lone
// modifier is never the decoder's).
function keysReachingPage(text) {
  const keys = [];
  [...text].forEach((c, i) => {
    if (c !== c.toLowerCase()) keys.push('Shift');
    if (i < 3) keys.push(c);
  });
  return keys;
}

// Every keydown of `text` and its Enter, as the page sees them when nothing is withheld.
function allKeys(text) {
  return [...[...text].flatMap((c) => (c !== c.toLowerCase() ? ['Shift', c] : [c])), 'Enter'];
}

describe('scanner mode with real keys', { skip: gate(appUnavailable({ needAutomation: true, needInject: true })) }, () => {
  let bench;
  let s;
  let home;
  let win;
  let site;

  before(async () => {
    bench = await startBench('web-scanner');
    site = bench.config.site;
    home = bench.newHome();
    s = await bench.session({ home });
    await s.waitForUrl(`${site}/workspace`, { timeout: 30000, what: 'the workspace' });
    win = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
  });
  after(async () => {
    await bench?.stop();
  });

  const badgeShown = () => s.run((text) => [...document.querySelectorAll('div[role="status"]')]
    .some((d) => d.textContent === text), BADGE);

  // The key log page, loaded afresh (it asks for the mode when it starts), in
  // the window with the keyboard focus, with an empty log.
  async function openKeyLog({ scanner }) {
    await loadKeyLog(s, site);
    await waitFor(async () => (await badgeShown()) === scanner,
      { timeout: 10000, what: `the scanner badge to be ${scanner ? 'shown' : 'absent'}` });
    await x11.activate(bench.env, win);
    await clearKeyLog(s);
  }

  // Gaps between the key reports the page saw: every press, and each Shift
  // release (a report of its own; a key's own release comes with its press).
  const gaps = (list) => {
    const t = list.filter((k) => k.type === 'keydown' || k.key === 'Shift').map((k) => k.t);
    return t.slice(1).map((x, i) => x - t[i]);
  };
  const keyLog = () => s.run(() => window.__test.keys);

  test('with scanner mode off, a 10 ms burst reaches the page untouched', async () => {
    await openKeyLog({ scanner: false });
    const since = await bench.site.mark();
    await x11.typeKeys(bench.env, '6204-2RS', { gap: 10, enter: true });
    const want = allKeys('6204-2RS');
    const log = await waitFor(async () => {
      const all = await keyLog();
      return keydowns(all).length >= want.length && all;
    }, { what: 'every key on the page' });
    const got = keydowns(log);
    assert.deepEqual(got.map((k) => k.key), want);
    assert.ok(got.every((k) => !k.prevented), 'no key was withheld');
    assert.ok(gaps(log).every((g) => g <= 20), `the page saw a scanner's gaps: ${gaps(log)}`);
    assert.equal(await s.url(), `${site}/test/keys`);
    assert.deepEqual(await bench.site.log({ since, path: '/workspace/scan' }), []);
  });

  test('Ctrl+Shift+S turns scanner mode on: settings.json and the badge on the open page', async () => {
    await x11.activate(bench.env, win);
    await x11.pressKeys(bench.env, 'ctrl+shift+s');
    await waitFor(() => fs.existsSync(home.file('settings.json')) &&
      fs.readFileSync(home.file('settings.json'), 'utf8') === '{"scanner":true}',
    { what: 'settings.json to say scanner on' });
    // The open page is told at once.
    await waitFor(badgeShown, { timeout: 10000, what: 'the badge on the open page' });
    const padding = await s.run(() => document.body.style.paddingBottom);
    assert.match(padding, /^\d+(\.\d+)?px$/, 'the body makes room for the badge');
  });

  test('a page that loads while scanner mode is on starts in scanner mode', async () => {
    await s.navigate(`${site}/test/keys`);
    await s.waitForScript(() => window.__vlm !== undefined, [], { what: 'the bridge' });
    assert.equal(await s.run(() => window.__velmoraShell.invoke('scanner_mode', {})), true,
      'the program says scanner mode is on');
    await waitFor(badgeShown, { timeout: 10000, what: 'the badge on a page loaded in scanner mode' });
  });

  // Codes with capitals come with Shift pressed a gap before each and released
  // a gap after, as reports of their own; the decoder must not let them break
  // the burst. From "A" to "B" of AB-12C are three gaps: at 12 ms, more than a
  // scanner's gap unless the Shift reports in between count.
  for (const [code, gap, found] of [['6204-2RS', 10, true], ['AB-12C', 8, false], ['AB-12C', 10, false], ['AB-12C', 12, false]]) {
    test(`a burst of ${code} at ${gap} ms and Enter looks up ${code}; the page sees only its first three keys`, async () => {
      await openKeyLog({ scanner: true });
      const since = await bench.site.mark();
      await x11.typeKeys(bench.env, code, { gap, enter: true });
      const req = await bench.site.waitForRequest((e) => e.path === '/workspace/scan',
        { since, what: 'the look-up of the scanned code' });
      assert.equal(req.query, `code=${encodeURIComponent(code)}`);
      await s.waitForUrl(`${site}/workspace/scan?code=${code}`);
      await s.waitForScript(() => document.readyState === 'complete' && document.getElementById('code') !== null);
      const page = await s.run(() => ({
        code: document.getElementById('code').textContent,
        found: document.getElementById('result').dataset.found,
        log: JSON.parse(sessionStorage.getItem('vlm-test-keys') || 'null'),
        history: history.length,
      }));
      assert.equal(page.code, code);
      assert.equal(page.found, String(found));
      assert.ok(Array.isArray(page.log), 'the key log page kept its log when it went away');
      assert.deepEqual(keydowns(page.log).map((k) => k.key), keysReachingPage(code),
        'from the fourth character on, no key reaches the page');
      // The look-up is an ordinary navigation: Back returns to the page scanned on.
      await s.back();
      await s.waitForUrl(`${site}/test/keys`);
      assert.equal((await bench.site.log({ since, path: '/workspace/scan' })).length, 1, 'one look-up');
    });
  }

  test('typing at 60 ms reaches the page untouched, Enter included', async () => {
    await openKeyLog({ scanner: true });
    const since = await bench.site.mark();
    await x11.typeKeys(bench.env, '6204-2RS', { gap: 60, enter: true });
    const want = allKeys('6204-2RS');
    const log = await waitFor(async () => {
      const all = await keyLog();
      return keydowns(all).length >= want.length && all;
    }, { what: 'every key on the page' });
    const got = keydowns(log);
    assert.deepEqual(got.map((k) => k.key), want);
    assert.ok(got.every((k) => !k.prevented), 'no key was withheld');
    assert.ok(gaps(log).every((g) => g > 35), `the page saw a person's gaps: ${gaps(log)}`);
    await sleep(300);
    assert.equal(await s.url(), `${site}/test/keys`);
    assert.deepEqual(await bench.site.log({ since, path: '/workspace/scan' }), []);
  });

  test('a burst typed into a text field is left to the field', async () => {
    await openKeyLog({ scanner: true });
    const since = await bench.site.mark();
    await s.run(() => document.getElementById('field').focus());
    await x11.typeKeys(bench.env, '6204-2RS', { gap: 10, enter: true });
    await waitFor(async () => (await s.run(() => document.getElementById('field').value)) === '6204-2RS',
      { what: 'the field to hold the whole code' });
    await sleep(300);
    assert.equal(await s.url(), `${site}/test/keys`);
    assert.deepEqual(await bench.site.log({ since, path: '/workspace/scan' }), []);
  });

  test('Ctrl+Shift+S again turns scanner mode off, and a burst reaches the page again', async () => {
    await openKeyLog({ scanner: true });
    await x11.pressKeys(bench.env, 'ctrl+shift+s');
    await waitFor(() => fs.readFileSync(home.file('settings.json'), 'utf8') === '{"scanner":false}',
      { what: 'settings.json to say scanner off' });
    await waitFor(async () => !(await badgeShown()), { timeout: 10000, what: 'the badge to go' });
    assert.equal(await s.run(() => document.body.style.paddingBottom), '');
    await clearKeyLogAfter(s, 'Control');
    await x11.typeKeys(bench.env, 'AB-12C', { gap: 10, enter: true });
    const want = allKeys('AB-12C');
    const got = await waitFor(async () => {
      const k = keydowns(await s.run(() => window.__test.keys));
      return k.length >= want.length && k;
    }, { what: 'every key on the page' });
    assert.deepEqual(got.map((k) => k.key), want);
  });
});

// The setting read at start reaches the first site page, in runs of their own:
// how a page's start-up invoke fares can differ from one run of the program to
// the next, so a single run could pass by luck.
describe('scanner mode from settings.json at start', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('web-scanner-start');
  });
  after(async () => {
    await bench?.stop();
  });

  test('a saved "on" (in each accepted form) puts the workspace in scanner mode', async () => {
    const site = bench.config.site;
    const seen = [];
    for (const text of ['{"scanner":true}', ' \n{"scanner":true}\n\t', '[true]']) {
      const home = bench.newHome();
      fs.mkdirSync(home.appDir, { recursive: true });
      fs.writeFileSync(home.file('settings.json'), text);
      const s = await bench.session({ home });
      await s.waitForUrl(`${site}/workspace`, { timeout: 30000, what: 'the workspace' });
      const mode = await s.run(() => window.__velmoraShell.invoke('scanner_mode', {}));
      const badge = await waitFor(() => s.run(() => document.querySelector('div[role="status"]')?.textContent),
        { timeout: 5000 }).catch(() => null);
      seen.push({ text, mode, badge });
      await s.close();
      assert.equal(fs.readFileSync(home.file('settings.json'), 'utf8'), text, 'the file is left as it was');
    }
    assert.deepEqual(seen.map((x) => [x.text, x.mode, x.badge]),
      seen.map((x) => [x.text, true, BADGE]), 'every run starts its first site page in scanner mode');
  });
});
