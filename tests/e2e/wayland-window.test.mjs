// The program on Wayland (headless sway), driven by real key events from the
// bench's virtual keyboard: the start from the local page to the workspace,
// the window as the compositor sees it (app_id, title, size), the menu
// accelerators, the menu bar by F10 and arrows, Quit; and the scanner decoder
// on Wayland's key times: a 10 ms burst with a Shift press before each capital.
// Nothing GTK or WebKit prints a warning on the way.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, wayland, SOURCE_DIR } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';
import { loadKeyLog, clearKeyLog, clearKeyLogAfter, keydowns } from './lib/keylog.mjs';

const LOCAL = 'velmora://localhost/index.html';
const ID = 'com.velmora.desktop';
// A GLib message of GTK, GDK, GLib, WebKit or any other domain at warning level or worse.
const WARNING = /^(?:\(|\*\* \()?[\w.-]+:\d+\)?: (?:[\w-]+-)?(?:WARNING|CRITICAL|ERROR) \*\*/m;

// The page's process in its sandbox reads the desktop's settings through the
// settings portal, as any sandboxed program does; the bench's desktop runs no
// portal (a desktop with xdg-desktop-portal answers), and GDK says so once.
const NO_PORTAL = /^\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [\d:.]+: Failed to read portal settings: .*org\.freedesktop\.portal\.Desktop was not provided/;
const warnings = (text) => text.split('\n').filter((l) => WARNING.test(l) && !NO_PORTAL.test(l));

describe('the window and its keys on Wayland', { skip: gate(appUnavailable({ needAutomation: true }) || wayland.waylandUnavailable()) }, () => {
  let bench;
  let site;
  before(async () => {
    bench = await startBench('wayland-window', { display: 'wayland' });
    site = bench.config.site;
  });
  after(async () => {
    await bench?.stop();
  });

  const keys = (chords) => wayland.pressKeys(bench.display, chords);

  test('from the local page to the workspace; one window com.velmora.desktop "Velmora"; accelerators, the menu bar and Quit; no warning from start to quit', async () => {
    const since = await bench.site.mark();
    const app = await bench.launch({ extraEnv: { VELMORA_TRACE_LOADS: '1' } });
    const loads = () => [...app.stderr().matchAll(/^velmora: load-finished \d+ (\S+)$/gm)].map((m) => m[1]);
    await waitFor(() => loads().includes(`${site}/workspace`), { timeout: 30000, what: 'the workspace to load' });
    assert.deepEqual(loads().slice(0, 2), [LOCAL, `${site}/workspace`], 'the local page first, then the workspace');
    assert.ok((await bench.site.log({ since })).some((e) => e.path === '/robots.txt'), 'the local page probed the store');

    const [view, ...more] = await wayland.views(bench.env);
    assert.deepEqual(more, [], 'one window');
    assert.equal(view.name, 'Velmora');
    // The desktop entry is found by the app_id: its file name and StartupWMClass.
    assert.equal(view.app_id, ID);
    const entry = fs.readFileSync(path.join(SOURCE_DIR, 'data', `${view.app_id}.desktop`), 'utf8');
    assert.match(entry, new RegExp(`^StartupWMClass=${ID.replace(/\./g, '\\.')}$`, 'm'));
    assert.equal(view.focused, true);
    const size = wayland.clientSize(view);
    const bar = size.height - 840;
    assert.equal(size.width, 1280);
    assert.ok(bar >= 16 && bar <= 60, `the page's 840 and a menu bar: ${size.height}`);
    await waitFor(async () => fs.statSync(await bench.screenshot('workspace', view)).size > 20000,
      { timeout: 20000, interval: 250, what: 'the workspace to be drawn' });

    // Go: Ctrl+1…5.
    for (const [n, route] of [[1, '/workspace'], [2, '/workspace/scan'], [3, '/workspace/requests'], [4, '/cart'], [5, '/account/orders']]) {
      const mark = await bench.site.mark();
      await keys(`ctrl+${n}`);
      await bench.site.waitForRequest((e) => e.path === route && e.method === 'GET', { since: mark, what: `Ctrl+${n} to load ${route}` });
    }
    // Scanner: Ctrl+Shift+S writes the setting each time.
    for (const on of [true, false]) {
      await keys('ctrl+shift+s');
      await waitFor(() => fs.existsSync(app.home.file('settings.json')) &&
        fs.readFileSync(app.home.file('settings.json'), 'utf8') === `{"scanner":${on}}`, { what: `settings.json to say ${on}` });
    }
    // The menu bar: F10 opens the first menu, the arrows walk to Help's first item.
    let mark = await bench.site.mark();
    await keys('F10 Right Right Right Right Right Down Return');
    await bench.site.waitForRequest((e) => e.path === '/workspace/scan', { since: mark, what: 'Help > Using a barcode scanner' });
    // Velmora > About opens a dialog of the program's; Escape closes it.
    await keys('F10 Down Return');
    const about = await wayland.waitForView(bench.env, { name: '^About Velmora$' }, { what: 'the About dialog' });
    assert.equal(about.app_id, ID);
    await bench.screenshot('about', about);
    await keys('Escape');
    await waitFor(async () => (await wayland.views(bench.env, { name: '^About Velmora$' })).length === 0, { what: 'the dialog to close' });
    mark = await bench.site.mark();
    await keys('ctrl+1');
    await bench.site.waitForRequest((e) => e.path === '/workspace', { since: mark, what: 'the keys to reach the window again' });

    await keys('ctrl+q');
    assert.deepEqual(await app.exited(), { code: 0, signal: null }, app.stderr());
    assert.ok(fs.existsSync(app.home.file('.window-state.json')), 'the window state was written');
    assert.deepEqual(warnings(app.stderr()), [], 'no GTK, GLib or WebKit warning');
  });

  describe('scanner bursts', () => {
    let s;
    let home;
    before(async () => {
      home = bench.newHome('scanner');
      s = await bench.session({ home });
      await s.waitForUrl(`${site}/workspace`, { timeout: 30000, what: 'the workspace' });
    });

    // The key log page with the keyboard focus in the page and an empty log,
    // kept in session storage too for a burst that navigates away.
    async function openKeyLog() {
      await loadKeyLog(s, site);
      await clearKeyLog(s);
    }

    test('the page gets every key of a 10 ms burst with its Shift presses, 10 ms apart by the events\' own times', async () => {
      await openKeyLog();
      await wayland.typeKeys(bench.display, 'AB-12C6204', { gap: 10, enter: true });
      const want = [...'AB-12C6204'].flatMap((c) => (c !== c.toLowerCase() ? ['Shift', c] : [c])).concat('Enter');
      const got = await waitFor(async () => {
        const k = keydowns(await s.run(() => window.__test.keys));
        return k.length >= want.length && k;
      }, { what: 'every key on the page' });
      assert.deepEqual(got.map((k) => k.key), want);
      const t = got.filter((k) => k.key !== 'Shift').map((k) => k.t);
      // The page's times are fractions of a millisecond; a gap is compared to the microsecond.
      const gaps = t.slice(1).map((x, i) => Math.round((x - t[i]) * 1000) / 1000);
      assert.ok(gaps.every((g) => Math.abs(g - 10) <= 1), `gaps of 10 ± 1 ms as the page sees them: ${gaps}`);
      // Each Shift comes with its own key event, at its letter's time.
      const shifts = got.map((k, i) => [k, got[i + 1]]).filter(([k]) => k.key === 'Shift');
      assert.ok(shifts.every(([sh, letter]) => Math.abs(letter.t - sh.t) <= 1), 'Shift just before its capital');
    });

    test('in scanner mode a 10 ms burst with capitals and Enter looks the code up; the page sees only its first three keys', async () => {
      await openKeyLog();
      await wayland.pressKeys(bench.display, 'ctrl+shift+s');
      await waitFor(() => fs.existsSync(home.file('settings.json')) &&
        fs.readFileSync(home.file('settings.json'), 'utf8') === '{"scanner":true}', { what: 'scanner mode on' });
      await clearKeyLogAfter(s, 'Control');
      const since = await bench.site.mark();
      await wayland.typeKeys(bench.display, 'AB-12C', { gap: 10, enter: true });
      const req = await bench.site.waitForRequest((e) => e.path === '/workspace/scan', { since, what: 'the look-up' });
      assert.equal(req.query, 'code=AB-12C');
      await s.waitForUrl(`${site}/workspace/scan?code=AB-12C`);
      const log = await s.run(() => JSON.parse(sessionStorage.getItem('vlm-test-keys') || 'null'));
      assert.deepEqual(keydowns(log).map((k) => k.key), ['Shift', 'A', 'Shift', 'B', '-', 'Shift'],
        'from the fourth character on, no key reaches the page');
    });
  });
});
