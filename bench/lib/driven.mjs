// Measurements from inside pages: the invoke round trip (the program through
// WebDriver, the floor program through its own script runner) and the offline
// page's first paint, scrolling, memory and keystrokes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFile } from 'node:child_process';
import { startDriver } from '../../tests/e2e/lib/webdriver.mjs';
import { sleep } from '../../tests/e2e/lib/proc.mjs';
import { programPss } from './machine.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const INVOKE_LOOP = path.join(HERE, 'invoke-loop.js');
const OFFLINE_PAGE = path.join(HERE, 'offline-page.js');
const asFunction = (file) => `async function (args) {\n${fs.readFileSync(file, 'utf8')}\n}`;

async function session({ app, args = ['--automation'], env, home, logBase }) {
  const driver = await startDriver({ env, home, logBase });
  try {
    const s = await driver.newSession(app, args);
    await s.setTimeouts({ script: 120000, pageLoad: 60000, implicit: 0 });
    return { driver, s };
  } catch (err) {
    await driver.stop();
    throw err;
  }
}

async function close({ driver, s }) {
  await s.close();
  await driver.stop();
}

// The invoke loop from the site's workspace in a program started by
// WebKitWebDriver: the program itself, or (`floor`) the bare WebKitGTK window
// with its main-world handler, under the same automation.
export async function drivenInvokes({ app, floor, cert, env, home, site, logBase, loop }) {
  const args = floor ? ['--automation', '--url', `${site}/workspace`, '--cert', cert, '--handler'] : ['--automation'];
  const d = await session({ app: floor || app, args, env, home, logBase });
  try {
    await d.s.waitForUrl((u) => u.startsWith(`${site}/workspace`), { timeout: 30000 });
    await d.s.waitForScript(() => document.readyState === 'complete');
    return await d.s.run(asFunction(INVOKE_LOOP), { via: floor ? 'floor' : 'velmora', command: 'app_version', ...loop });
  } finally {
    await close(d);
  }
}

// The same loop against a bare main-world handler that answers at once.
export function floorInvokes({ floor, env, site, cert, loop, via = 'floor', args = [] }) {
  return new Promise((resolve, reject) => {
    execFile(floor, ['--url', `${site}/workspace`, '--cert', cert, '--handler', '--script', INVOKE_LOOP,
      '--args', JSON.stringify({ via, command: 'app_version', ...loop }), ...args],
    { env, timeout: 120000, maxBuffer: 64 << 20 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`vlm-floor: ${err.message}: ${stderr.slice(-2000)}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

// One run of the offline page with `catalog` saved (null: nothing saved). The
// page is opened while the store holds the probe unanswered (main.mjs sets
// that rule), so the figures are armed before the page asks for its catalog:
// the first paint after cached_products resolves, scrolling the whole table,
// the web process's memory with the table shown, then `keys` typed into #q
// through WebDriver, each after the previous one's frame and at most 8 a second.
// With `floorRows` (texts of rows), the engine's own share after that: the same
// keys with the page set aside, each repainting the table in view, and the
// same scrolling over those rows laid out once.
export async function offlinePage({ app, env, home, logBase, catalog, keys = [], floor = false, floorRows = null }) {
  const text = catalog === null ? null : JSON.stringify(catalog);
  if (text !== null) {
    fs.mkdirSync(home.appDir, { recursive: true });
    fs.writeFileSync(home.file('saved.json'), text);
  }
  const d = await session({ app, env, home, logBase });
  try {
    const body = asFunction(OFFLINE_PAGE);
    await d.s.navigate('velmora://localhost/index.html');
    await d.s.run(body, { step: 'arm-open' });
    const open = await d.s.run(body, { step: 'opened' });
    await sleep(1000);
    const scroll = text === null ? null : await d.s.run(body, { step: 'scroll' });
    await sleep(1000);
    const web = programPss(d.driver.proc.pid).processes.filter((p) => p.comm.startsWith('WebKitWebProces'));
    const memory = { pss_kb: web.reduce((a, p) => a + p.kb, 0), uss_kb: web.reduce((a, p) => a + p.uss_kb, 0) };
    const typed = async (arm) => {
      const results = [];
      if (keys.length === 0) return results;
      await d.s.run(body, { step: 'arm-keys', ...arm });
      const q = await d.s.findElement('#q');
      for (let i = 0; i < keys.length; i++) {
        const sent = Date.now();
        await q.sendKeys(keys[i]);
        results.push(await d.s.run(body, { step: 'key-done', count: i }));
        await sleep(Math.max(0, sent + 125 - Date.now()));
      }
      return results;
    };
    const results = await typed({ floor });
    let floors = null;
    if (floorRows !== null) {
      await sleep(500);
      const repaint = await typed({ repaint: true });
      await sleep(500);
      floors = { rows: floorRows.length, keys: repaint, scroll: await d.s.run(body, { step: 'scroll-floor', rows: floorRows }) };
    }
    return { file_bytes: text === null ? 0 : Buffer.byteLength(text), open, scroll, memory, keys: results, floors };
  } finally {
    await close(d);
  }
}
