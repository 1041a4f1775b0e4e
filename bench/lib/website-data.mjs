// What the store's website data kept across runs costs at start-up: exec to
// the workspace, on a fresh home and on one that a day's use has filled (a
// cookie store with the login and many more cookies, the HTTP cache, local
// storage), side by side and alternating in one run. With --before, a build
// that kept no cookies runs in the same rounds on the same homes.
//
//   node bench/lib/website-data.mjs --app APP [--before APP] --cert CERT --port PORT
//        [--runs N] [--cookies N] [--out FILE]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { startDisplay } from '../../tests/e2e/lib/display.mjs';
import { startSite } from '../../tests/e2e/lib/site.mjs';
import { Home } from '../../tests/e2e/lib/home.mjs';
import { startDriver } from '../../tests/e2e/lib/webdriver.mjs';
import { startBus } from './bus.mjs';
import { report } from './report.mjs';
import { machine, loadavg } from './machine.mjs';
import { runVelmora } from './programs.mjs';
import { summary } from './stats.mjs';
import { range } from './format.mjs';

const { values: opt } = parseArgs({
  options: {
    app: { type: 'string' },
    before: { type: 'string' },
    cert: { type: 'string' },
    port: { type: 'string' },
    runs: { type: 'string', default: '10' },
    cookies: { type: 'string', default: '500' },
    out: { type: 'string' },
  },
});
const runs = Number(opt.runs);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-bench-data-'));
const log = (...a) => console.error('bench:', ...a);
const ID = 'com.velmora.desktop';
let homes = 0;
const freshHome = () => new Home(path.join(work, `h${++homes}`));

// A day's use in `home`: the workspace, product pages and a search through
// the program itself, so the cache, local storage and the login are the
// engine's own; then `cookies` more persistent cookies of the store's host,
// as an account with many settings would have.
async function fillHome({ home, env, site }) {
  const driver = await startDriver({ env, home, logBase: path.join(home.root, 'webdriver') });
  try {
    const s = await driver.newSession(opt.app, ['--automation']);
    await s.waitForStart();
    await s.navigate(`${site}/products`);
    const slugs = await s.run(() => [...document.querySelectorAll('a[href^="/products/"]')]
      .map((a) => a.getAttribute('href')).slice(0, 20));
    for (const href of slugs) await s.navigate(site + href);
    await s.navigate(`${site}/search?q=bearing`);
    await s.navigate(`${site}/workspace`);
    await s.close();
  } finally {
    await driver.stop();
  }
  const store = path.join(home.appDir, 'webkit', 'cookies.sqlite');
  const host = new URL(site).hostname;
  const rows = Array.from({ length: Number(opt.cookies) }, (_, i) =>
    `('bench_${i}', '${'v'.repeat(40)}${i}', '${host}', '/', 4102444800, 0, 1, 1, 0)`).join(',\n');
  execFileSync('sqlite3', [store, `INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, isSecure, isHttpOnly, sameSite) VALUES ${rows};`]);
}

// A copy of the filled home's data and cache folders in a fresh home.
function copyOf(filled) {
  const home = freshHome();
  fs.cpSync(filled.appDir, home.appDir, { recursive: true });
  fs.cpSync(path.join(filled.cacheHome, ID), path.join(home.cacheHome, ID), { recursive: true });
  return home;
}

function sizeKb(dir) {
  let total = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true }))
    if (e.isFile()) total += fs.statSync(path.join(e.parentPath ?? e.path, e.name)).size;
  return Math.round(total / 1024);
}

async function main() {
  const display = await startDisplay(path.join(work, 'display'));
  const certDir = path.dirname(path.resolve(opt.cert));
  const site = await startSite({ port: Number(opt.port), certDir, dir: work, extras: false });
  const { bus, address } = await startBus(work);
  const env = (home) => ({ ...home.env(display.env), DBUS_SESSION_BUS_ADDRESS: address });
  const results = { date: new Date().toISOString(), machine: machine(), runs, cookies: Number(opt.cookies) };
  try {
    const filled = freshHome();
    log('filling a home through the program');
    await fillHome({ home: filled, env: env(filled), site: site.url });
    results.filled = { data_kb: sizeKb(filled.appDir), cache_kb: sizeKb(path.join(filled.cacheHome, ID)) };
    const programs = [['after', opt.app], ...(opt.before ? [['before', opt.before]] : [])];
    const variants = programs.flatMap(([who, app]) => [[`${who}, fresh home`, app, freshHome],
      [`${who}, filled home`, app, () => copyOf(filled)]]);
    const samples = Object.fromEntries(variants.map(([name]) => [name, []]));
    for (let round = -1; round < runs; round++) {
      const order = variants.map((_, k) => variants[(k + Math.max(round, 0)) % variants.length]);
      for (const [name, app, home] of order) {
        const h = home();
        const since = await site.mark();
        const r = await runVelmora({ app, env: env(h), site: site.url, settleMs: 1000, logBase: path.join(h.root, 'vlm') });
        const ask = (await site.log({ since, path: '/workspace' }))[0];
        r.cookies_sent = (ask?.headers?.cookie ?? '').split(';').filter(Boolean).length;
        if (round >= 0) samples[name].push(r);
        log(`${round < 0 ? 'warm-up' : `${round + 1}/${runs}`} ${name}: workspace ${r.workspace_ms.toFixed(0)} ms, ` +
          `${r.cookies_sent} cookies sent`);
        fs.rmSync(h.root, { recursive: true, force: true });
      }
    }
    results.loadavg_end = loadavg();
    results.variants = Object.fromEntries(Object.entries(samples).map(([name, s]) => [name, {
      local_page_ms: summary(s.map((r) => r.first_load_ms)),
      workspace_ms: summary(s.map((r) => r.workspace_ms)),
      pss_mb: summary(s.map((r) => r.pss_kb / 1024)),
      cookies_sent: summary(s.map((r) => r.cookies_sent)),
    }]));
  } finally {
    await bus.stop();
    await site.stop();
    await display.stop();
  }

  const lines = [
    `Start-up with website data kept: ${runs} rounds, alternating; ${results.machine.cores} cores, ` +
      `${results.machine.cpu}, load ${results.machine.loadavg_start.join(' ')} → ${results.loadavg_end.join(' ')}`,
    `Filled home: ${results.filled.data_kb} kB of data (${results.cookies} extra cookies), ${results.filled.cache_kb} kB of cache`,
    '',
    '| | exec → local page, ms | exec → workspace, ms | PSS, MB | cookies sent |',
    '|---|---|---|---|---|',
    ...Object.entries(results.variants).map(([name, v]) =>
      `| ${name} | ${range(v.local_page_ms)} | ${range(v.workspace_ms)} | ${range(v.pss_mb)} | ${v.cookies_sent.median} |`),
  ];
  report(results, lines.join('\n'), opt.out);
}

try {
  await main();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
