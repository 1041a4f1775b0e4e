// The menu bar in the real program, driven by real key events: its tree as the
// accessibility bus shows it, every shortcut (also while a text field of the
// page has the focus), the Go items, Reload on the local page, Saved catalog,
// the Help items, the About dialog, Hide, and Quit.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, sleep, x11, SOURCE_DIR } from './lib/bench.mjs';
import { accessibleTree, findNodes, a11yUnavailable } from './lib/a11y.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL = 'velmora://localhost/index.html';
const LOCAL_OFFLINE = `${LOCAL}?offline`;
const GO = [
  ['ctrl+1', 'Workspace', '/workspace'],
  ['ctrl+2', 'Scan a part', '/workspace/scan'],
  ['ctrl+3', 'Ask for parts', '/workspace/requests'],
  ['ctrl+4', 'Cart', '/cart'],
  ['ctrl+5', 'Orders', '/account/orders'],
  ['ctrl+f', 'Search the catalog', '/search'],
];
const developer = JSON.parse(fs.readFileSync(path.join(SOURCE_DIR, 'packages/ui/brand/developer.json'), 'utf8'));

// A submenu as "label shortcut" lines, "-" for a separator, "[x]"/"[ ]" for a check item.
function menuLines(menu) {
  return (menu.children ?? []).map((item) => {
    if (item.role === 'separator') return '-';
    const shortcut = (item.keys ?? '').split(';').at(-1);
    const check = item.role === 'check menu item' ? (item.states.includes('checked') ? '[x] ' : '[ ] ') : '';
    return `${check}${item.name}${shortcut ? ` ${shortcut}` : ''}`;
  });
}

describe('menus', { skip: gate(appUnavailable({ needAutomation: true, needInject: true }) || a11yUnavailable()) }, () => {
  let bench;
  let s;
  let id;
  let site;
  before(async () => {
    bench = await startBench('shell-menus');
    s = await bench.session();
    site = bench.config.site;
    [id] = await x11.findWindows(bench.env, { name: '^Velmora$' });
    assert.ok(id, 'the main window');
  });
  after(async () => {
    await bench?.stop();
  });

  async function keys(chords) {
    if (await x11.activeWindow(bench.env) !== id) await x11.activate(bench.env, id);
    await x11.pressKeys(bench.env, chords);
  }

  async function mark(url) {
    if (url) await s.navigate(url);
    await s.run(() => {
      window.__kept = true;
    });
  }

  const kept = () => s.run(() => window.__kept === true);
  const menus = async () => {
    const tree = await accessibleTree(bench.env, s.home.busAddress());
    const [bar] = findNodes(tree, (n) => n.role === 'menu bar');
    return bar.children.map((m) => [m.name, menuLines(m)]);
  };

  // A page with a text field that has the keyboard focus.
  async function inField() {
    await s.navigate(`${site}/test/keys`);
    await (await s.findElement('#field')).click();
    assert.equal(await s.run(() => document.activeElement.id), 'field');
  }

  test('the menu bar: six submenus with their items, shortcuts and the developer\'s help item', async () => {
    const got = await menus();
    // The separators are checked on their own below.
    const squeezed = got.map(([name, lines]) => [name, lines.filter((l, i) => l !== '-' || lines[i - 1] !== '-')]);
    assert.deepEqual(squeezed, [
      ['Velmora', ['About Velmora', '-', 'Hide', '-', 'Quit <Primary>q']],
      ['File', ['Reload <Primary>r', 'Saved catalog <Primary><Shift>o']],
      ['Edit', ['Undo <Primary>z', 'Redo <Primary><Shift>z', '-', 'Cut <Primary>x', 'Copy <Primary>c',
        'Paste <Primary>v', 'Select All <Primary>a']],
      ['Go', GO.map(([chord, label]) => `${label} <Primary>${chord.split('+').at(-1)}`)],
      ['Scanner', ['[ ] Barcode scanner mode <Primary><Shift>s']],
      ['Help', ['Using a barcode scanner', `${developer.title}: ${developer.name}`]],
    ]);
  });

  test('no submenu shows two separators in a row', async () => {
    for (const [name, lines] of await menus()) {
      assert.ok(!lines.some((l, i) => l === '-' && lines[i - 1] === '-'), `${name}: ${lines.join(' | ')}`);
    }
  });

  test('Go shortcuts move the window to the site\'s pages and focus it, from the local page and from a text field', async () => {
    await s.navigate(LOCAL_OFFLINE);
    await keys('ctrl+5');
    await s.waitForUrl(`${site}/account/orders`, { what: 'Ctrl+5 from the local page' });
    for (const [chord, label, route] of GO) {
      await inField();
      await keys(chord);
      await s.waitForUrl(`${site}${route}`, { what: `${chord} (${label}) from a text field` });
      assert.equal(await s.run(() => document.hasFocus()), true, `${label}: the page has the focus`);
      assert.equal(await x11.activeWindow(bench.env), id);
    }
  });

  test('mnemonics: Alt and a menu\'s underlined letter open it, an item\'s letter chooses it, from a text field too', async () => {
    const tree = await accessibleTree(bench.env, s.home.busAddress());
    const [bar] = findNodes(tree, (n) => n.role === 'menu bar');
    // ATK gives an item's mnemonic first in its key binding.
    const mnemonic = (n) => (n.keys ?? '').split(';')[0];
    assert.deepEqual(bar.children.map((m) => [m.name, mnemonic(m)]),
      [['Velmora', '<Alt>v'], ['File', '<Alt>f'], ['Edit', '<Alt>e'], ['Go', '<Alt>g'], ['Scanner', '<Alt>s'], ['Help', '<Alt>h']]);
    const go = bar.children.find((m) => m.name === 'Go');
    assert.deepEqual(go.children.map(mnemonic), ['w', 's', 'a', 'c', 'o', 't']);

    await inField();
    await keys('alt+g o');
    await s.waitForUrl(`${site}/account/orders`, { what: 'Alt+G, O (Go > Orders)' });
    await s.navigate(`${site}/test/landing`);
    await keys('alt+f s');
    await s.waitForUrl(LOCAL_OFFLINE, { what: 'Alt+F, S (File > Saved catalog)' });
  });

  test('Reload reloads the page shown: the local page stays the local page', async () => {
    const since = await bench.site.mark();
    await mark(LOCAL_OFFLINE);
    await keys('ctrl+r');
    await s.waitForScript(() => window.__kept === undefined && !document.getElementById('offline').hidden,
      [], { what: 'the local page to load again' });
    assert.equal(await s.url(), LOCAL_OFFLINE);
    const asked = (await bench.site.log({ since })).filter((e) => e.method === 'GET' && !e.path.startsWith('/api/'));
    assert.deepEqual(asked.map((e) => e.path), [], 'the site was not asked for a page');

    await mark(`${site}/test/landing?reload=1`);
    const before = await bench.site.mark();
    await keys('ctrl+r');
    await bench.site.waitForRequest((e) => e.path === '/test/landing' && e.query === 'reload=1', { since: before });
    await s.waitForScript(() => window.__kept === undefined, [], { what: 'the site page to load again' });
    assert.equal(await s.url(), `${site}/test/landing?reload=1`);
  });

  test('Saved catalog moves a site page to the offline view, also from a text field', async () => {
    for (const start of [() => s.navigate(`${site}/test/landing`), inField]) {
      await start();
      await keys('ctrl+shift+o');
      await s.waitForUrl(LOCAL_OFFLINE);
      await s.waitForScript(() => !document.getElementById('offline').hidden, [], { what: 'the saved catalog to show' });
    }
  });

  test('Edit items act on the page\'s text field', async () => {
    await inField();
    await x11.typeKeys(bench.env, 'abc def');
    const field = () => s.run(() => {
      const f = document.getElementById('field');
      return [f.value, f.selectionStart, f.selectionEnd];
    });
    const steps = [
      ['ctrl+a', ['abc def', 0, 7]],
      ['ctrl+c', ['abc def', 0, 7]],
      ['End', ['abc def', 7, 7]],
      ['ctrl+v', ['abc defabc def', 14, 14]],
      ['ctrl+z', ['abc def', 7, 7]],
      ['ctrl+shift+z', ['abc defabc def', 14, 14]],
      ['ctrl+a', ['abc defabc def', 0, 14]],
      ['ctrl+x', ['', 0, 0]],
      ['ctrl+v', ['abc defabc def', 14, 14]],
    ];
    await waitFor(async () => (await field())[0] === 'abc def', { what: 'the typed text' });
    for (const [chord, want] of steps) {
      await keys(chord);
      await waitFor(async () => JSON.stringify(await field()) === JSON.stringify(want),
        { timeout: 5000, what: `${chord} to give ${JSON.stringify(want)} (has ${JSON.stringify(await field())})` });
    }
  });

  test('Help: the scanner help opens the scan page; the developer item opens the portfolio outside and leaves the window alone', async () => {
    await mark(`${site}/test/landing`);
    await keys('F10 Right Right Right Right Right Down Return');
    await s.waitForUrl(`${site}/workspace/scan`, { what: 'Help > Using a barcode scanner' });
    assert.equal(await s.run(() => document.hasFocus()), true, 'the page has the focus back from the menu');

    await mark(`${site}/test/landing`);
    const before = s.home.openedUrls().length;
    await keys('F10 Right Right Right Right Right Down Down Return');
    await waitFor(() => s.home.openedUrls().length > before, { what: 'the portfolio to be handed to the browser' });
    assert.deepEqual(s.home.openedUrls().slice(before), [developer.portfolio]);
    assert.equal(await s.url(), `${site}/test/landing`);
    assert.ok(await kept(), 'the page stayed');
  });

  test('About Velmora shows the program\'s name, version, tagline, site, authors and credits', async () => {
    await keys('F10 Down Return');
    const dialog = await x11.waitForWindow(bench.env, { name: '^About Velmora$' }, { what: 'the About dialog' });
    await bench.screenshot('about', dialog);
    const version = await s.run(() => window.__velmoraShell.invoke('app_version'));
    const about = async () => findNodes(await accessibleTree(bench.env, s.home.busAddress()), (n) => n.role === 'dialog' && n.name === 'About Velmora')[0];
    const labels = (d) => findNodes(d, (n) => n.role === 'label' && n.states.includes('showing'));
    const first = labels(await about()).map((n) => n.name);
    const host = new URL(site).hostname;
    assert.equal(first[0], 'Velmora');
    assert.equal(first[1], version, 'the version the pages get');
    assert.equal(version, '1.0.0');
    assert.ok(first[2]?.length > 0, 'a tagline');
    assert.ok(first.includes(host), `the site's host as the website label: ${first}`);
    assert.ok(first.some((t) => /^Copyright © /.test(t)), `a copyright notice: ${first}`);
    const website = labels(await about()).find((n) => n.name === host);
    assert.ok(JSON.stringify(website).includes(`"${site}`), `the website link goes to ${site}: ${JSON.stringify(website)}`);

    await accessibleTree(bench.env, s.home.busAddress(), { press: 'Credits' });
    const credits = await waitFor(async () => {
      const shown = labels(await about());
      return shown.some((n) => n.name.includes(developer.name)) && shown;
    }, { what: 'the credits page' });
    await bench.screenshot('about-credits', dialog);
    const names = credits.map((n) => n.name);
    assert.ok(names.includes(`${developer.name} (${developer.title})`), `the authors entry: ${names}`);
    const credit = credits.find((n) => n.name.startsWith(`${developer.title}: ${developer.name}`));
    assert.ok(credit, `the credits entry: ${names}`);
    assert.ok(credit.name.includes(developer.portfolio) || (credit.links ?? []).includes(developer.portfolio),
      `the credits carry the portfolio: ${JSON.stringify(credit)}`);

    await x11.activate(bench.env, dialog);
    await x11.pressKeys(bench.env, 'Escape');
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^About Velmora$' })).length === 0,
      { what: 'the dialog to close' });
  });

  test('Hide minimizes the window; no shortcut closes, minimizes or zooms it', async () => {
    await mark(`${site}/test/landing`);
    await keys('ctrl+w');
    await keys('ctrl+m');
    await sleep(500); // what either would do happens at once
    assert.deepEqual(await x11.findWindows(bench.env, { name: '^Velmora$' }), [id]);
    assert.deepEqual(await x11.wmState(bench.env, id), []);
    assert.ok(await kept());

    await keys('F10 Down Down Return');
    await waitFor(async () => (await x11.wmState(bench.env, id)).includes('HIDDEN'), { what: 'Hide to minimize the window' });
    await x11.activate(bench.env, id);
    assert.ok(await kept(), 'the page stayed');
  });

  test('Quit (Ctrl+Q) ends the program with status 0 and writes the window state', async () => {
    // A program of its own, whose exit is seen; the session's window goes first.
    await s.close();
    await waitFor(async () => (await x11.findWindows(bench.env, { name: '^Velmora$' })).length === 0,
      { what: 'the session\'s window to go' });
    // The session's end closes the window as a user would: the program quits
    // by itself, writing the window state on the way.
    await waitFor(() => fs.existsSync(s.home.file('.window-state.json')), { what: 'the session\'s window state' });
    const app = await bench.launch();
    const win = await app.window();
    await x11.activate(bench.env, win);
    await x11.pressKeys(bench.env, 'ctrl+q');
    const end = await app.exited();
    assert.ok(fs.existsSync(app.home.file('.window-state.json')), 'the window state was written');
    assert.deepEqual(end, { code: 0, signal: null }, app.stderr());
    assert.doesNotMatch(app.stderr(), /^\(com\.velmora\.desktop:\d+\): [\w-]+-CRITICAL/m, 'no GLib criticals on the way out');
  });
});
