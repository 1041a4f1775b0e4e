#!/usr/bin/env node
// The demo's scripted tour, for machines without a display (scripts/demo):
//   node tests/e2e/tour.mjs --build BUILD_DIR --out DIR
// The real program on a private X display with a window manager, against the
// demo store (which publishes a notice every few seconds), in a fresh home. It
// opens two products, turns scanner mode on with its shortcut, scans a part
// number with fast key events, opens the saved catalog with its shortcut and
// checks that a notice reached the desktop. Each step is a line (✓ or ✗ and
// what was seen); each step that shows in the window (all but the notice) saves
// a screenshot of it in DIR, and the notice's step notifications.json (what the
// session's notification server received); the logs go to DIR/logs.
// Exits 0 only if every step was seen to happen.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { execFileSync } from 'node:child_process';

const { values: opts } = parseArgs({ options: { build: { type: 'string' }, out: { type: 'string' } } });
if (!opts.build || !opts.out) {
  console.error('usage: tour.mjs --build BUILD_DIR --out DIR');
  process.exit(2);
}
const out = path.resolve(opts.out);
fs.mkdirSync(out, { recursive: true });
for (const f of fs.readdirSync(out)) {
  if (/^\d\d-.*\.png$|^notifications\.json$/.test(f)) fs.rmSync(path.join(out, f));
}
// The harness reads these when it first looks at the build.
process.env.VLM_BUILD_DIR = path.resolve(opts.build);
process.env.VLM_ARTIFACTS = path.join(out, 'logs');
// Never the caller's desktop: the tour brings its own display and buses.
for (const v of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'SESSION_MANAGER']) delete process.env[v];
if (!process.env.VLM_PYTHON_GI) {
  try {
    execFileSync('/usr/bin/python3', ['-c', 'import gi'], { stdio: 'ignore' });
    process.env.VLM_PYTHON_GI = '/usr/bin/python3';
  } catch {
    // session.sh falls back to python3 on the path
  }
}

const { startBench, appUnavailable, buildConfig, waitFor, run, x11 } = await import('./lib/bench.mjs');

const LOCAL = 'velmora://localhost/index.html';
const SCAN = '6204-2RS';
const BADGE = 'Scanner mode: scan a label to look it up';

const why = appUnavailable({ needAutomation: true });
if (why) {
  console.error(`tour: cannot run: ${why}`);
  process.exit(2);
}

let bench;
let s;
let home;
let win;
let failed = 0;
let n = 0;
const t0 = Date.now();

// One step of the tour: `fn` returns what it saw, or throws.
async function step(title, fn) {
  n += 1;
  try {
    const seen = await fn();
    console.log(`✓ ${n}. ${title}: ${seen}`);
    return true;
  } catch (err) {
    failed += 1;
    console.log(`✗ ${n}. ${title}: ${err.message.split('\n')[0]}`);
    return false;
  }
}

// Keys as a person or a scanner sends them: vlm-inject keeps exact gaps; a build
// without the test tools falls back to xdotool, whose gaps wander by a few ms
// (still well inside a scan's 35 ms).
async function typeKeys(text, gap) {
  if (buildConfig().inject) return x11.typeKeys(bench.env, text, { gap, enter: true });
  const r = await run('xdotool', ['type', '--delay', String(gap), text], { env: bench.env });
  if (r.code !== 0) throw new Error(`xdotool type: ${r.stderr}`);
  return run('xdotool', ['key', 'Return'], { env: bench.env });
}
async function pressKeys(chord) {
  if (buildConfig().inject) return x11.pressKeys(bench.env, chord);
  return run('xdotool', ['key', chord], { env: bench.env });
}

// A screenshot of the window once it shows what the page holds now: the web
// view's part of the window equals the engine's own rendering of the page (a
// window can show an older frame for a moment after the page changed).
async function shot(name) {
  const file = path.join(out, `${String(n).padStart(2, '0')}-${name}.png`);
  const page = path.join(bench.dir, 'page.png');
  const view = path.join(bench.dir, 'view.png');
  await s.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  await waitFor(async () => {
    fs.writeFileSync(page, Buffer.from(await s.screenshot(), 'base64'));
    await x11.screenshot(bench.env, file, win);
    const g = await x11.geometry(bench.env, win);
    const [w, h] = await s.run(() => [innerWidth, innerHeight]);
    await run('convert', [file, '-crop', `${w}x${h}+0+${g.height - h}`, '+repage', view]);
    const r = await run('compare', ['-metric', 'AE', '-fuzz', '3%', page, view, 'null:']);
    return Number(r.stderr.trim()) <= w * h * 0.005;
  }, { timeout: 15000, interval: 200, what: 'the window to show the page' });
  await run('convert', [file, '-strip', '-define', 'png:compression-level=9', file]);
  fs.rmSync(page);
  fs.rmSync(view);
  return file;
}

const savedSlugs = () => (home.readJson('saved.json')?.items ?? []).map((p) => p.slug);

async function openProduct(selector) {
  const link = await s.findElement(selector);
  const href = await link.attribute('href');
  const slug = href.split('/').pop();
  await link.click();
  await s.waitForUrl(`${bench.config.site}/products/${slug}`, { what: `the page of ${slug}` });
  await waitFor(() => savedSlugs()[0] === slug, { what: `saved.json to hold ${slug}` });
  const name = await s.run(() => document.querySelector('h1').textContent);
  return { slug, name };
}

try {
  const started = await step('start', async () => {
    bench = await startBench('tour', { siteOptions: { demo: true } });
    home = bench.newHome('tour');
    s = await bench.session({ home });
    const first = await s.url();
    const site = bench.config.site;
    await s.waitForUrl(`${site}/workspace`, { timeout: 30000, what: 'the workspace' });
    win = await x11.waitForWindow(bench.env, { name: '^Velmora$' });
    await s.waitForScript(() => document.readyState === 'complete');
    const title = await s.title();
    await shot('workspace');
    return `window "Velmora" opened on ${first}, which probed the store and moved to ${site}/workspace ("${title}")`;
  });
  if (!started) throw new Error('the program did not start');

  const products = [];
  await step('open a product', async () => {
    const p = await openProduct('main .grid a[href^="/products/"]');
    products.push(p);
    await shot('product');
    return `"${p.name}" opened from the workspace; saved.json holds ${p.slug}`;
  });

  await step('open a second product', async () => {
    const p = await openProduct('#related-full a');
    products.push(p);
    await shot('product');
    return `"${p.name}" opened from the related parts; saved.json holds ${savedSlugs().join(', ')}`;
  });

  await step('turn on scanner mode (Ctrl+Shift+S)', async () => {
    await (await s.findElement('header.top a[href="/workspace"]')).click();
    await s.waitForUrl(`${bench.config.site}/workspace`);
    await s.waitForScript(() => document.readyState === 'complete' && window.__vlm !== undefined);
    await x11.activate(bench.env, win);
    await pressKeys('ctrl+shift+s');
    await waitFor(() => {
      try {
        return fs.readFileSync(home.file('settings.json'), 'utf8') === '{"scanner":true}';
      } catch {
        return false;
      }
    }, { what: 'settings.json to say scanner on' });
    await waitFor(() => s.run((text) => [...document.querySelectorAll('div[role="status"]')]
      .some((d) => d.textContent === text), BADGE), { timeout: 10000, what: 'the scanner badge' });
    await shot('workspace-scanner');
    return `the badge "${BADGE}" shows on the workspace; settings.json is {"scanner":true}`;
  });

  await step(`scan ${SCAN} (keys 10 ms apart, then Enter)`, async () => {
    await s.run(() => document.activeElement?.blur());
    const since = await bench.site.mark();
    await typeKeys(SCAN, 10);
    await s.waitForUrl(`${bench.config.site}/workspace/scan?code=${SCAN}`, { what: 'the scan result page' });
    await bench.site.waitForRequest((e) => e.path === '/workspace/scan', { since });
    const result = await s.waitForScript(() => {
      const r = document.getElementById('result');
      return document.readyState === 'complete' && r && { found: r.dataset.found, text: r.querySelector('h2')?.textContent };
    }, [], { what: 'the scan result' });
    if (result.found !== 'true') throw new Error(`the store found no part for ${SCAN}`);
    await shot('scan-result');
    const how = buildConfig().inject ? 'vlm-inject' : 'xdotool';
    return `${how} typed it; /workspace/scan?code=${SCAN} shows "${result.text}"`;
  });

  await step('open the saved catalog (Ctrl+Shift+O)', async () => {
    await x11.activate(bench.env, win);
    await pressKeys('ctrl+shift+o');
    await s.waitForUrl(`${LOCAL}?offline`, { what: 'the local page\'s saved catalog' });
    const rows = await s.waitForScript(() => !document.getElementById('offline').hidden &&
      [...document.querySelectorAll('#rows tr')].map((tr) => tr.cells[1].textContent), [], { what: 'the table' });
    const missing = products.filter((p) => !rows.some((r) => r.startsWith(p.name)));
    if (missing.length) throw new Error(`not listed: ${missing.map((p) => p.name).join(', ')}`);
    await shot('saved-catalog');
    return `${rows.length} rows list ${products.map((p) => `"${p.name}"`).join(' and ')}`;
  });

  await step('receive a notice', async () => {
    const got = await waitFor(() => home.notifications().length > 0 && home.notifications(),
      { timeout: 30000, what: 'a desktop notification' });
    fs.writeFileSync(path.join(out, 'notifications.json'), `${JSON.stringify(got, null, 2)}\n`);
    const published = await bench.site.call('GET', '/notices');
    const first = got[0];
    if (first.summary !== published.data[0].title) throw new Error(`unexpected first notice "${first.summary}"`);
    return `${got.length} notification(s) from "${first.app_name}", the first "${first.summary}" — "${first.body}"`;
  });
} catch {
  // reported by its step
} finally {
  if (home) {
    fs.writeFileSync(path.join(out, 'notifications.json'), `${JSON.stringify(home.notifications(), null, 2)}\n`);
  }
  await bench?.stop();
}

const secs = ((Date.now() - t0) / 1000).toFixed(1);
console.log(failed === 0
  ? `tour: all ${n} steps seen in ${secs} s; screenshots in ${out}`
  : `tour: ${failed} of ${n} steps not seen (${secs} s); screenshots and logs in ${out}`);
process.exit(failed === 0 ? 0 : 1);
