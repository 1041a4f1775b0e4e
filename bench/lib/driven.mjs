// Measurements from inside pages: the invoke round trip (the program through
// WebDriver, the floor program through its own script runner) and the offline
// page's keystroke-to-render at the worst-case catalog.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFile } from 'node:child_process';
import { startDriver } from '../../tests/e2e/lib/webdriver.mjs';
import { waitFor, sleep } from '../../tests/e2e/lib/proc.mjs';
import { worstCatalog, typicalCatalog } from './catalog.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const INVOKE_LOOP = path.join(HERE, 'invoke-loop.js');
const KEYSTROKE = path.join(HERE, 'keystroke.js');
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

// Keystroke-to-render on the offline page with a saved catalog (the worst case
// by default): each key is sent, and the next waits until its frame is done.
export async function velmoraKeystrokes({ app, env, home, logBase, keys, catalog = {}, sheet }) {
  fs.mkdirSync(home.appDir, { recursive: true });
  const text = JSON.stringify(catalog.typical ? typicalCatalog() : worstCatalog(catalog));
  fs.writeFileSync(home.file('saved.json'), text);
  const d = await session({ app, env, home, logBase });
  try {
    await d.s.navigate('velmora://localhost/index.html?offline');
    const shown = Date.now();
    await d.s.waitForScript(() => document.getElementById('rows')?.children.length > 0, [],
      { timeout: 60000, what: 'the offline page to list the saved catalog' });
    const firstRenderMs = Date.now() - shown;
    const body = asFunction(KEYSTROKE);
    const armed = await d.s.run(body, { arm: true, sheet });
    const q = await d.s.findElement('#q');
    for (let i = 0; i < keys.length; i++) {
      await q.sendKeys(keys[i]);
      await waitFor(async () => (await d.s.run(body, {})) > i, { timeout: 60000, interval: 5,
        what: `the table to be rebuilt after key ${i}` });
    }
    const results = await d.s.run(() => window.__vlmKeys.results);
    await sleep(100);
    return { file_bytes: Buffer.byteLength(text), rows: armed.rows, first_render_ms: firstRenderMs, results };
  } finally {
    await close(d);
  }
}
