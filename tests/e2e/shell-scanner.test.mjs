// The scanner toggle (Ctrl+Shift+S) in the real program: settings.json byte for
// byte after each toggle, the check mark on the accessibility bus, the mode
// pushed into the site page (window.__vlm.scanner and its badge) and read by
// the pages that start later, across restarts, and with the data directory gone.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { accessibleTree, findNodes, a11yUnavailable } from './lib/a11y.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL_OFFLINE = 'velmora://localhost/index.html?offline';
const BADGE = 'Scanner mode: scan a label to look it up';
const ON = '{"scanner":true}';
const OFF = '{"scanner":false}';

describe('scanner toggle', { skip: gate(appUnavailable({ needAutomation: true, needInject: true }) || a11yUnavailable()) }, () => {
  let bench;
  let home;
  let s;
  let site;
  before(async () => {
    bench = await startBench('shell-scanner');
    home = bench.newHome('scanner');
    site = bench.config.site;
  });
  after(async () => {
    await bench?.stop();
  });

  const settings = () => (fs.existsSync(home.file('settings.json')) ? fs.readFileSync(home.file('settings.json')) : null);

  async function toggle() {
    const [id] = await x11.findWindows(bench.env, { name: '^Velmora$' });
    if (await x11.activeWindow(bench.env) !== id) await x11.activate(bench.env, id);
    await x11.pressKeys(bench.env, 'ctrl+shift+s');
  }

  async function checkMark() {
    // A program just started joins the accessibility bus a moment later.
    const item = await waitFor(async () => {
      const tree = await accessibleTree(bench.env, home.busAddress());
      return findNodes(tree, (n) => n.role === 'check menu item' && n.name === 'Barcode scanner mode')[0];
    }, { timeout: 10000, what: 'the scanner item on the accessibility bus' });
    return item.states.includes('checked');
  }

  // The page's side: whether the badge shows, what the page was told, what it reads.
  const page = () => s.run(async (text) => ({
    badge: [...document.querySelectorAll('[role=status]')].filter((e) => e.textContent === text).length,
    calls: window.__calls ?? null,
    mode: await window.__velmoraShell.invoke('scanner_mode'),
  }), BADGE);

  // Records the calls the toggle makes into the page. A page asks for the mode
  // as it starts and applies the answer through the same entry; answers come
  // back in the order asked, so once one more is in, the page's own has been
  // applied and cannot be recorded as the toggle's.
  const listen = () => s.run(async () => {
    await window.__velmoraShell.invoke('scanner_mode');
    window.__calls = [];
    const original = window.__vlm.__original ?? window.__vlm.scanner;
    window.__vlm.__original = original;
    window.__vlm.scanner = function (on) {
      window.__calls.push(on);
      return original.call(this, on);
    };
  });

  // Waits for the page's side to pass `test`; a timeout tells what it last was.
  async function pageUntil(test, what) {
    let last;
    try {
      return await waitFor(async () => test(last = await page()) && last, { timeout: 10000, what });
    } catch (err) {
      err.message += `; the page: ${JSON.stringify(last)}`;
      throw err;
    }
  }

  async function expectState(bytes, on, calls) {
    await waitFor(() => {
      const now = settings();
      return bytes === null ? now === null : now !== null && now.equals(Buffer.from(bytes));
    }, { timeout: 10000, what: `settings.json to be ${bytes}` });
    await pageUntil((p) => p.badge === (on ? 1 : 0) && JSON.stringify(p.calls) === JSON.stringify(calls) && p.mode === on,
      `the page in mode ${on} with calls ${JSON.stringify(calls)}`);
    assert.equal(await checkMark(), on, 'the check mark');
  }

  // Ends the session's program, and its session bus with it.
  async function restart() {
    if (s) {
      await s.close();
      await s.driver.stop();
    }
    s = await bench.session({ home });
  }

  const mode = () => s.run(() => window.__velmoraShell.invoke('scanner_mode'));

  test('a fresh home starts off; each toggle writes the exact bytes, sets the mark and tells the page, also from a text field', async () => {
    await restart();
    await s.navigate(`${site}/test/keys`);
    assert.ok(fs.statSync(home.appDir).isDirectory(), 'the data directory exists');
    assert.equal(settings(), null, 'no settings.json before the first toggle');
    assert.deepEqual(await page(), { badge: 0, calls: null, mode: false });
    assert.equal(await checkMark(), false);

    await listen();
    await (await s.findElement('#field')).click();
    await toggle();
    await expectState(ON, true, [true]);
    assert.equal(await s.run(() => document.getElementById('field').value), '', 'the shortcut typed nothing');
    assert.ok(!fs.existsSync(home.file('settings.tmp')));

    // The mode is live: a scan from the keyboard wedge looks the part up.
    const since = await bench.site.mark();
    await s.run(() => document.activeElement.blur());
    await x11.typeKeys(bench.env, '6204-2RS', { gap: 10, enter: true });
    await bench.site.waitForRequest((e) => e.path === '/workspace/scan' && e.query === 'code=6204-2RS', { since });
    // The document's own address: the window reports the new one while it is
    // still loading, when a script would still run in the old page.
    await s.waitForScript((url) => location.href === url, [`${site}/workspace/scan?code=6204-2RS`],
      { what: 'the scan page' });

    await listen();
    await toggle();
    await expectState(OFF, false, [false]);
  });

  test('a toggle on the local page changes the file and the mark; the next site page starts in the new mode', async () => {
    await s.navigate(LOCAL_OFFLINE);
    const was = await mode();
    await toggle();
    await waitFor(() => settings()?.equals(Buffer.from(was ? OFF : ON)), { what: 'settings.json to change' });
    assert.equal(await checkMark(), !was);
    assert.equal(await s.url(), LOCAL_OFFLINE, 'the local page stays');
    await s.navigate(`${site}/test/landing`);
    assert.equal(await mode(), !was);
    await pageUntil((p) => p.badge === (was ? 0 : 1), `the site page to start with scanner mode ${!was}`);
  });

  test('after a restart: the stored value, read from a file with other members and blank lines; the next toggle writes only the flag', async () => {
    fs.writeFileSync(home.file('settings.json'), '\n  {"scanner": true, "theme": "dark", "recent": [1, {"a": null}]}  \n\n');
    fs.writeFileSync(home.file('settings.tmp'), 'left by an interrupted toggle');
    await restart();
    await s.navigate(`${site}/test/landing`);
    assert.equal(await mode(), true);
    assert.equal(await checkMark(), true, 'the item starts checked');
    await listen();
    await toggle();
    await expectState(OFF, false, [false]);
    assert.ok(!fs.existsSync(home.file('settings.tmp')), 'the leftover temporary file was replaced');
  });

  test('with the data directory deleted, a toggle changes the flag, the mark and the page and writes nothing; the next start is off', async () => {
    const was = await mode();
    await listen();
    fs.rmSync(home.appDir, { recursive: true, force: true });
    await toggle();
    await pageUntil((p) => p.badge === (was ? 0 : 1) && p.mode === !was && JSON.stringify(p.calls) === JSON.stringify([!was]),
      `the page with scanner mode ${!was}`);
    assert.equal(await checkMark(), !was);
    // The program writes nothing; the engine may meanwhile keep a page's local
    // storage (the notice poller's cursor, say), which makes its own folder.
    const left = fs.existsSync(home.appDir) ? fs.readdirSync(home.appDir) : [];
    assert.deepEqual(left.filter((f) => f !== 'webkit'), [], 'nothing of the program\'s was written');

    await restart();
    await s.navigate(`${site}/test/landing`);
    assert.ok(fs.statSync(home.appDir).isDirectory(), 'the start made the directory again');
    assert.equal(settings(), null);
    assert.deepEqual([(await page()).badge, await mode()], [0, false]);
    assert.equal(await checkMark(), false);
  });

  test('with scanner mode stored, the first site page of every start is in scanner mode', async () => {
    // Each start has web processes of its own; look at a few.
    const seen = [];
    for (let run = 1; run <= 4; run++) {
      fs.mkdirSync(home.appDir, { recursive: true });
      fs.writeFileSync(home.file('settings.json'), ON);
      await restart();
      await s.navigate(`${site}/test/landing?start=${run}`);
      await s.waitForScript(() => document.readyState === 'complete' && typeof window.__vlm === 'object', [],
        { what: 'the page bridge to start' });
      // The page asked at its start; its answer is in by the time a second one is.
      assert.equal(await mode(), true);
      seen.push((await page()).badge);
    }
    assert.deepEqual(seen, [1, 1, 1, 1], 'the badge on the first page of each start');
  });
});
