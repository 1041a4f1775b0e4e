// The desktop's light or dark style on the real program: a settings portal's
// color-scheme, changed live, reaches the menu bar (GTK's dark variant) and
// every page's prefers-color-scheme, the local page and the error page
// included; a portal's "no preference" leaves GTK's own setting.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { startBench, appUnavailable, waitFor, x11 } from './lib/bench.mjs';
import { startPortal } from './lib/portal.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL_OFFLINE = 'velmora://localhost/index.html?offline';
const DARK = 'rgb(16, 17, 19)';
const LIGHT = 'rgb(255, 255, 255)';

describe('desktop style', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let s;
  let portal;
  let id;
  before(async () => {
    bench = await startBench('shell-desktop-style');
    const home = bench.newHome('style');
    portal = await startPortal(bench, home, { colorScheme: 1 });
    s = await bench.session({ home, bus: portal.bus });
    id = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
  });
  after(async () => {
    await bench?.stop();
  });

  const page = () => s.run(() => ({
    dark: matchMedia('(prefers-color-scheme: dark)').matches,
    background: getComputedStyle(document.body).backgroundColor,
  }));
  const style = (dark, what) => s.waitForScript((want) => matchMedia('(prefers-color-scheme: dark)').matches === want,
    [dark], { what });

  // The mean brightness (0-255) of the menu bar, from a screenshot of the window.
  async function menuBarBrightness(name) {
    const file = await bench.screenshot(name, id);
    const out = execFileSync('convert', [file, '-crop', '400x18+0+2', '-colorspace', 'Gray', '-format', '%[fx:255*mean]', 'info:'],
      { env: bench.env }).toString();
    return Number(out);
  }

  test('a dark desktop: the local page and the menu bar are dark from the start', async () => {
    await s.navigate(LOCAL_OFFLINE);
    await style(true, 'the local page in the dark style');
    assert.deepEqual(await page(), { dark: true, background: DARK });
    const bar = await waitFor(async () => { const b = await menuBarBrightness('dark'); return b < 100 && b; },
      { what: 'a dark menu bar' });
    assert.ok(bar < 100, `menu bar brightness ${bar}`);
    assert.ok(portal.calls().some((c) => c.method === 'ReadOne' && c.args[1] === 'color-scheme'), 'the portal was asked');
  });

  test('the desktop turns light, then dark again, while the program runs; the error page follows too', async () => {
    await portal.setColorScheme(2);
    await style(false, 'the page to turn light');
    assert.deepEqual(await page(), { dark: false, background: LIGHT });
    await waitFor(async () => (await menuBarBrightness('light')) > 150, { what: 'a light menu bar' });

    await bench.site.down('refuse');
    try {
      await s.navigate(`${bench.config.site}/test/landing`).catch(() => {});
      await s.waitForScript(() => location.href.startsWith('velmora://localhost/error.html?'), [], { what: 'the error page' });
      assert.deepEqual(await page(), { dark: false, background: LIGHT });
      await portal.setColorScheme(1);
      await style(true, 'the error page to turn dark');
      assert.deepEqual(await page(), { dark: true, background: DARK });
    } finally {
      await bench.site.up();
    }
  });

  test('no preference: GTK\'s own setting (light here) stands', async () => {
    await portal.setColorScheme(0);
    await style(false, 'the page back to GTK\'s light');
  });
});
