// The browsing keys of the real window, through real key and button events:
// Back and Forward (Alt+Left/Right, the mouse's buttons 8 and 9), Backspace
// left to the page, F5 and Ctrl+F5, the zoom keys with the level kept across a
// restart, Ctrl+P's print dialog and F11's full screen recorded in the
// geometry file. None of them reaches the page as a key.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, run, x11 } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

describe('browsing keys', { skip: gate(appUnavailable({ needAutomation: true, needInject: true })) }, () => {
  let bench;
  let s;
  let site;
  let id;
  before(async () => {
    bench = await startBench('shell-keys');
    site = bench.config.site;
  });
  after(async () => {
    await bench?.stop();
  });

  async function start(home) {
    s = await bench.session({ home });
    id = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
    return s;
  }

  async function keys(chords) {
    if (await x11.activeWindow(bench.env) !== id) await x11.activate(bench.env, id);
    await x11.pressKeys(bench.env, chords);
  }

  // What the key log page saw since it was last cleared, as "type key" lines.
  const seen = () => s.run(() => window.__test.keys.map((k) => `${k.type} ${k.key}`));

  const at = (query) => s.waitForScript((q) => location.search === q && document.getElementById('landing') !== null,
    [query], { what: `the page ${query}` });

  // Clears the key log, presses `chords`, then types a mark into the field:
  // once the mark is seen, everything the chords sent has been handled.
  async function pageSees(chords) {
    await s.run(() => window.__test.clear());
    await keys(chords);
    await (await s.findElement('#field')).click();
    await x11.typeKeys(bench.env, 'z');
    await s.waitForScript(() => window.__test.keys.some((k) => k.key === 'z' && k.type === 'keyup'), [],
      { what: 'the mark typed after the keys' });
    return (await seen()).filter((l) => !l.endsWith(' z'));
  }

  test('Alt+Left and Alt+Right, the mouse\'s back and forward buttons move through the history; Backspace does not', async () => {
    await start();
    for (const q of ['?a', '?b']) await s.navigate(`${site}/test/landing${q}`);
    await s.navigate(`${site}/test/keys`);
    // At the end of the history Alt+Right does nothing, and the page sees only Alt.
    assert.deepEqual(await pageSees('alt+Right'), ['keydown Alt', 'keyup Alt']);

    await (await s.findElement('#field')).click();
    await s.run(() => { document.getElementById('field').value = 'abc'; });
    await keys('End BackSpace');
    await s.waitForScript(() => document.getElementById('field').value === 'ab', [], { what: 'Backspace to edit the field' });
    await s.run(() => document.activeElement.blur());
    await keys('BackSpace');
    await s.waitForScript(() => window.__test.keys.filter((k) => k.type === 'keydown' && k.key === 'Backspace').length === 2,
      [], { what: 'the page to have both Backspaces' });

    await keys('alt+Left');
    await at('?b'); // one step: the Backspaces went nowhere
    await keys('alt+Left');
    await at('?a');
    await keys('alt+Right');
    await at('?b');
    await keys('alt+Right');
    await s.waitForScript(() => document.getElementById('field') !== null, [], { what: 'Forward to the key log' });

    const mouse = (button) => run('xdotool', ['mousemove', '--window', String(id), '640', '400', 'click', String(button)],
      { env: bench.env });
    await mouse(8);
    await at('?b');
    await mouse(9);
    await s.waitForScript(() => document.getElementById('field') !== null, [], { what: 'button 9 to go forward' });
  });

  test('F5 reloads, Ctrl+F5 reloads past the cache', async () => {
    await s.navigate(`${site}/test/landing?reload`);
    const asked = {};
    for (const chord of ['F5', 'ctrl+F5']) {
      await s.run(() => { window.__kept = true; });
      const since = await bench.site.mark();
      await keys(chord);
      const e = await bench.site.waitForRequest((x) => x.path === '/test/landing' && x.query === 'reload', { since });
      await s.waitForScript(() => window.__kept === undefined && document.getElementById('landing') !== null, [],
        { what: `${chord} to load the page again` });
      asked[chord] = [e.headers['cache-control'], e.headers.pragma];
    }
    assert.notEqual(asked.F5[0], 'no-cache', 'F5 may answer from a fresh cache');
    assert.deepEqual(asked['ctrl+F5'], ['no-cache', 'no-cache']);
  });

  // Keys of the chord other than its modifiers, as the page saw them.
  const MODIFIERS = ['keydown Control', 'keyup Control', 'keydown Shift', 'keyup Shift'];
  const notModifiers = (log) => log.filter((l) => !MODIFIERS.includes(l));

  test('the zoom keys step the page\'s zoom without reaching it, and a restart keeps the level', async () => {
    const home = s.home;
    const zoomFile = home.file('.page-zoom.json');
    await s.navigate(`${site}/test/keys`);
    const zoomed = (percent) => s.waitForScript((w) => Math.abs(window.innerWidth - w) <= 1, [1280 * 100 / percent],
      { what: `the page at ${percent} %` });
    await zoomed(100);
    assert.ok(!fs.existsSync(zoomFile));
    const steps = [['ctrl+plus', 110], ['ctrl+equal', 125], ['ctrl+KP_Add', 150], ['ctrl+minus', 125],
      ['ctrl+KP_Subtract', 110], ['ctrl+0', 100], ['ctrl+plus ctrl+plus', 125]];
    for (const [chord, percent] of steps) {
      assert.deepEqual(notModifiers(await pageSees(chord)), [], chord);
      await zoomed(percent);
      assert.deepEqual(JSON.parse(fs.readFileSync(zoomFile, 'utf8')), { percent }, chord);
    }

    await keys('ctrl+q');
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Velmora$' })).length === 0,
      { what: 'the program to end' });
    await start(home);
    await s.navigate(`${site}/test/keys`);
    await zoomed(125);
    await s.navigate('velmora://localhost/index.html?offline');
    await zoomed(125);
    await keys('ctrl+0');
    await zoomed(100);
    assert.deepEqual(JSON.parse(fs.readFileSync(zoomFile, 'utf8')), { percent: 100 });
  });

  async function printDialog(open) {
    await open();
    const dialog = await x11.waitForWindow(bench.env, { name: '^Print$' }, { what: 'the print dialog' });
    await bench.screenshot('print-dialog', dialog);
    await x11.activate(bench.env, dialog);
    await x11.pressKeys(bench.env, 'Escape');
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Print$' })).length === 0,
      { what: 'the dialog to close' });
  }

  test('Ctrl+P opens the system\'s print dialog for the page, without reaching it', async () => {
    await s.navigate(`${site}/test/keys`);
    await s.run(() => window.__test.clear());
    await printDialog(() => keys('ctrl+p'));
    assert.deepEqual(notModifiers(await seen()), [], 'the page saw no P');
    await printDialog(() => keys('ctrl+p')); // and again, with what was chosen before
    assert.equal(await s.url(), `${site}/test/keys`);
  });

  test('F11 toggles full screen; the geometry file records it and the next start comes back so', async () => {
    await s.close();
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Velmora$' })).length === 0,
      { what: 'the session\'s window to go' });
    const home = bench.newHome('full-screen');
    const full = async () => (await x11.wmState(bench.env, id)).includes('FULLSCREEN');
    const app = await bench.launch({ home });
    id = await app.window();
    await keys('F11');
    await waitFor(full, { what: 'full screen' });
    await keys('ctrl+q');
    assert.equal((await app.exited()).code, 0);
    assert.equal(home.readJson('.window-state.json').main.fullscreen, true);

    const again = await bench.launch({ home });
    id = await again.window();
    await waitFor(full, { what: 'full screen again after the restart' });
    await keys('F11');
    await waitFor(async () => !(await full()), { what: 'F11 to leave full screen' });
    assert.equal((await again.close()).code, 0);
    assert.equal(home.readJson('.window-state.json').main.fullscreen, false);
  });

  // Under WebDriver the engine leaves a page's print() unanswered, so the
  // page's own button is clicked in a program of its own.
  test('the page\'s own print() opens the same dialog', async () => {
    await bench.site.rule({ path: '/workspace', status: 200, content_type: 'text/html; charset=utf-8', times: 1,
      body: '<!doctype html><title>Print</title><body onload="requestAnimationFrame(() => requestAnimationFrame(' +
        '() => fetch(\'/test/painted\')))"><button style="width:100%;height:600px" onclick="print()">Print this page</button>' });
    const since = await bench.site.mark();
    const app = await bench.launch();
    id = await app.window();
    await bench.site.waitForRequest('/test/painted', { since, what: 'the page with its print button to be drawn' });
    await printDialog(async () => {
      await x11.activate(bench.env, id);
      await run('xdotool', ['mousemove', '--window', String(id), '640', '300', 'click', '1'], { env: bench.env });
    });
    assert.equal((await app.close()).code, 0);
  });
});
