// The program under faults, as a hostile page, a second user and a failing disk
// would bring them: SIGKILLs in the middle of saves, hostile files where the
// program keeps its data, hostile bridge input, abuse of the instance socket and
// concurrent launches. Every part checks that nothing the program had confirmed
// is lost and that every answer is the one a sound program gives (a refused
// save is a failure too), and the run ends with one table of what was tried
// and what failed.
// Run through bench/stress (it prepares the environment); see there.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startBench, waitFor, run, sleep } from '../tests/e2e/lib/bench.mjs';
import { startDriver } from '../tests/e2e/lib/webdriver.mjs';
import { launchApp } from '../tests/e2e/lib/app.mjs';
import { findWindows } from '../tests/e2e/lib/x11.mjs';
import { programPss } from './lib/machine.mjs';

const args = process.argv.slice(2);
const SHORT = args.includes('--short');
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const KILLS = option('--kills', SHORT ? 6 : 1000);
const WORKERS = option('--workers', SHORT ? 2 : 4);
const CAN_MOUNT = process.env.VLM_STRESS_MOUNTS === '1'; // a private mount namespace, as root

const rows = []; // the closing table
const row = (area, tried, runs, answered, failed, note = '') => rows.push({ area, tried, runs, answered, failed, note });
const monoMs = () => Number(process.hrtime.bigint()) / 1e6;
const LOCAL = 'velmora://localhost/index.html?offline';

// ---- the catalog the saves build ----

// Save k sends 20 of 300 products, every text marked with k, at lengths that make
// the whole catalog about 5 MB. Runs in the page as well: keep it self-contained.
function productsOf(k, first, count) {
  const items = [];
  for (let i = 0; i < count; i++) {
    const n = (first + i) % 300;
    const variants = [];
    for (let v = 0; v < 60; v++) {
      variants.push({ sku: `S${n}-${v}`.padEnd(60, 'x'), name: `save ${k} variant ${v}`.padEnd(150, 'v'),
        base_price_cents: k * 100 + v, stock: 'in stock'.padEnd(38, '.') });
    }
    items.push({ slug: `part-${n}`, name: `Part ${n} as of save ${k}`.padEnd(190, 'n'),
      category: 'Bearings'.padEnd(110, 'c'), variants });
  }
  return items;
}
const saveItems = (k) => productsOf(k, (k * 20) % 300, 20);
// What a save does to the catalog: the new products first, then the rest, at most 300.
function merged(saved, k, tag = '') {
  const incoming = saveItems(k);
  const slugs = new Set(incoming.map((p) => p.slug));
  return { at: `${tag}save-${k}`, items: [...incoming, ...saved.items.filter((p) => !slugs.has(p.slug))].slice(0, 300) };
}
const seedCatalog = () => ({ at: 'save-0', items: productsOf(0, 0, 300) });

function readSaved(home) {
  try {
    return { value: JSON.parse(fs.readFileSync(home.file('saved.json'), 'utf8')) };
  } catch (e) {
    return { error: String(e.message || e) };
  }
}
const same = (a, b) => {
  try {
    assert.deepStrictEqual(a, b);
    return true;
  } catch {
    return false;
  }
};

// ---- sessions of the real program ----

// The program that WebKitWebDriver started: a vlm-desktop below the driver.
const programPid = (driverPid) => programPss(driverPid).processes.find((p) => p.comm === 'vlm-desktop')?.pid;

// Sessions start one at a time: the bench gives a driver a port that was "free
// a moment ago", and the driver gives the program it launches a port of its own
// to be driven through; two started together could share one, and one worker's
// session would then drive another worker's program.
let sessionStarts = Promise.resolve();

async function openSession(bench, home, tag) {
  const started = sessionStarts.then(() => startSession(bench, home, tag));
  sessionStarts = started.catch(() => {});
  return started;
}

async function startSession(bench, home, tag) {
  const logBase = path.join(bench.dir, `${home.label}-${tag}`);
  const driver = await startDriver({ env: home.env(bench.env), home, logBase });
  try {
    const s = await driver.newSession(bench.config.app, ['--automation']);
    // Driven before its start has ended, the page would be navigated under the
    // program's own first load.
    await s.waitForStart();
    const pid = await waitFor(() => programPid(driver.proc.pid), { what: 'the program\'s process' });
    return { s, pid, driver, async close() {
      await s.close();
      await driver.stop();
    } };
  } catch (e) {
    await driver.stop();
    throw e;
  }
}

// Invokes in the page, each call with a deadline: {ok}|{error}|{hung}, and its time.
function invokeTimed(calls, deadlineMs) {
  const one = ([cmd, a]) => {
    const t0 = performance.now();
    return Promise.race([
      window.__velmoraShell.invoke(cmd, a).then((v) => ({ ok: v }), (e) => ({ error: String(e) })),
      new Promise((r) => setTimeout(() => r({ hung: true }), deadlineMs)),
    ]).then((r) => ({ ...r, ms: performance.now() - t0 }));
  };
  return Promise.all(calls.map(one));
}
const shorten = (v) => (typeof v === 'string' && v.length > 160 ? `${v.slice(0, 160)}… (${v.length} chars)` : v);

// ---- 1. kills in the middle of saves ----

async function killsMidSave(bench) {
  const site = bench.config.site;
  let kills = 0;
  let failed = 0;
  let inFlight = 0; // kills that found a save sent and not yet confirmed
  let ahead = 0; // kills after which the file was at a save the page had not seen confirmed
  let refused = 0;
  let strays = 0;
  const notes = [];
  const fail = (note) => {
    failed++;
    notes.push(note);
  };
  const worker = async (w) => {
    const home = bench.newHome(`kill${w}`);
    // Each worker's saves say whose they are.
    const tag = `w${w}-`;
    fs.mkdirSync(home.appDir, { recursive: true });
    let current = seedCatalog();
    fs.writeFileSync(home.file('saved.json'), JSON.stringify(current));
    let next = 1;
    while (kills < KILLS) {
      const round = ++kills;
      let session;
      let seen;
      try {
        session = await openSession(bench, home, `round${round}`);
        await session.s.navigate(`${site}/test/landing`);
        await session.s.run((src, start, tag) => {
          const gen = new Function(`return (${src})`)();
          window.__stress = { sent: start - 1, acked: start - 1, error: null };
          (async () => {
            for (let k = start; ; k++) {
              const items = gen(k, (k * 20) % 300, 20);
              window.__stress.sent = k;
              try {
                await window.__velmoraShell.invoke('cache_products', { items, at: `${tag}save-${k}` });
              } catch (e) {
                window.__stress.error = String(e);
                return;
              }
              window.__stress.acked = k;
            }
          })();
        }, productsOf.toString(), next, tag);
        // Let a save or two finish, then kill at a random moment of the next.
        await session.s.waitForScript((k) => window.__stress.acked >= k || window.__stress.error, [next],
          { timeout: 30000, what: 'the first save' });
        await sleep(Math.random() * 300);
        seen = await session.s.run(() => window.__stress);
        process.kill(session.pid, 'SIGKILL');
      } catch (e) {
        // A round the bench could not drive is a failure; the file is still
        // checked (saves may have been made), and the next round goes on.
        fail(`kill ${round} (${tag}): the round failed: ${String(e.message || e).split('\n')[0]}`);
        seen = { sent: next + 9999, acked: next - 1, error: null, broken: true };
      } finally {
        await session?.close();
      }
      if (seen.error) {
        refused++;
        fail(`kill ${round} (${tag}): save ${seen.sent} refused: ${seen.error}`);
      } else if (seen.sent > seen.acked) {
        inFlight++;
      } else if (!seen.broken) {
        // The page sends the next save as the last one is confirmed: a kill
        // without one in flight tried nothing.
        fail(`kill ${round} (${tag}): no save was in flight (sent ${seen.sent}, confirmed ${seen.acked})`);
      }
      // The file must be exactly the catalog after the save k it names, with k
      // no older than the last save the page saw confirmed. (The page's counters
      // were read a moment before the kill, and saves went on meanwhile: the
      // file may be some saves further.)
      const file = readSaved(home);
      const at = file.value?.at;
      const named = at === current.at ? next - 1
        : at?.startsWith(`${tag}save-`) ? Number(at.slice(tag.length + 5)) : NaN;
      let found;
      if (named >= seen.acked && named >= next - 1 && named < next + 10000) {
        let state = current;
        for (let k = next; k <= named; k++) state = merged(state, k, tag);
        if (same(file.value, state)) {
          found = named;
          current = state;
        }
      }
      if (found === undefined) {
        fail(`kill ${round} (${tag}): saved.json is not the catalog of a save ≥ ${seen.acked} (sent ${seen.sent}, ` +
          `round from ${next}): ${file.error ?? `at ${at}, not that save's catalog`}`);
        current = seedCatalog();
        fs.writeFileSync(home.file('saved.json'), JSON.stringify(current));
        next = seen.sent + 10000;
      } else {
        if (found > seen.acked) ahead++;
        next = found + 1;
      }
      // What a killed save leaves is gone by the next one's end: at most the
      // last kill's temporary file is there.
      const others = fs.readdirSync(home.appDir).filter((n) => !['saved.json', 'webkit', '.window-state.json', 'settings.json'].includes(n));
      strays = Math.max(strays, others.length);
      if (others.length > 1) fail(`kill ${round} (${tag}): ${others.length} files left beside the catalog: ${others.join(', ')}`);
    }
  };
  const t0 = monoMs();
  await Promise.all(Array.from({ length: WORKERS }, (_, w) => worker(w)));
  row('kills', 'SIGKILL of the real program during back-to-back 5 MB saves, the file checked against the saves sent',
    kills, `${((monoMs() - t0) / 1000).toFixed(0)} s in all`, failed,
    `${inFlight} kills with a save in flight, ${ahead} with the file at a later save than the page had seen confirmed, ` +
    `${refused} saves refused; at most ${strays} leftover temporary files`);
  for (const n of notes.slice(0, 10)) console.log(`  ${n}`);
  if (notes.length > 10) console.log(`  ... and ${notes.length - 10} more`);
}

// ---- 2. hostile files where the data lives ----

function fingerprint(p) {
  let st;
  try {
    st = fs.lstatSync(p);
  } catch {
    return 'absent';
  }
  if (st.isFIFO()) return 'fifo';
  if (st.isDirectory()) return `dir:${fs.readdirSync(p).sort().join(',')}`;
  if (st.size > 64 * 1024 * 1024) return `big:${st.size}`;
  return `file:${crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex')}`;
}

const damaged = {
  fifo: (p) => run('mkfifo', [p]),
  directory: (p) => {
    fs.mkdirSync(p);
    fs.writeFileSync(path.join(p, 'inside'), 'kept');
  },
  'sparse 1 GB': (p) => {
    fs.writeFileSync(p, '');
    fs.truncateSync(p, 1024 * 1024 * 1024);
  },
  garbage: (p) => fs.writeFileSync(p, crypto.randomBytes(65536)),
  'NUL-filled': (p) => fs.writeFileSync(p, Buffer.alloc(4096)),
  'cut short': (p) => fs.writeFileSync(p, JSON.stringify(seedCatalog()).slice(0, 100000)),
  'lone surrogate': (p) => fs.writeFileSync(p, '{"at":"\\ud800","items":[]}'),
};

// The damaged copies beside saved.json (saved.json.bad-<UTC time>, names that
// sort in the order they were made), oldest first.
const damagedCopies = (home) => fs.readdirSync(home.appDir).filter((n) => n.startsWith('saved.json.bad')).sort();
const clearCatalog = (home) => {
  for (const f of ['saved.json', ...damagedCopies(home)]) fs.rmSync(home.file(f), { recursive: true, force: true });
};

async function hostileFiles(bench) {
  const home = bench.newHome('files');
  fs.mkdirSync(home.appDir, { recursive: true });
  const session = await openSession(bench, home, 'saved');
  let tried = 0;
  let lost = 0;
  let worst = 0;
  const notes = [];
  try {
    await session.s.navigate(LOCAL);
    for (const [name, make] of Object.entries(damaged)) {
      clearCatalog(home);
      await make(home.file('saved.json'));
      const before = fingerprint(home.file('saved.json'));
      const [save, read, version] = await session.s.run(invokeTimed, [
        ['cache_products', { items: saveItems(1), at: 'save-1' }], ['cached_products'], ['app_version']], 10000);
      tried++;
      worst = Math.max(worst, save.ms, read.ms, version.ms);
      // The damaged file is kept whole beside the new catalog, as its one copy.
      const copies = damagedCopies(home);
      const kept = copies.length === 1 && fingerprint(home.file(copies[0])) === before;
      const ok = save.ok === null && read.ok?.at === 'save-1' && version.ok === '1.0.0' && kept;
      if (!ok) {
        lost++;
        notes.push(`saved.json as ${name}: ${JSON.stringify({ save, read: shorten(read.ok?.at ?? read.error), copies })}`);
      }
    }
    // Two damaged files, one after the other: both copies are kept, in order.
    clearCatalog(home);
    damaged.garbage(home.file('saved.json'));
    const first = fingerprint(home.file('saved.json'));
    const [two] = await session.s.run(invokeTimed, [['cache_products', { items: saveItems(2), at: 'save-2' }]], 10000);
    damaged['NUL-filled'](home.file('saved.json'));
    const second = fingerprint(home.file('saved.json'));
    const [three] = await session.s.run(invokeTimed, [['cache_products', { items: saveItems(3), at: 'save-3' }]], 10000);
    tried++;
    const copies = damagedCopies(home).map((n) => fingerprint(home.file(n)));
    if (two.ok !== null || three.ok !== null || !same(copies, [first, second])) {
      lost++;
      notes.push(`two damaged saved.json in a row: ${JSON.stringify({ two, three })}, the copies ` +
        `${copies.length === 2 ? 'are not the two damaged files in order' : `are ${copies.length}`}`);
    }
  } finally {
    await session.close();
  }

  // settings.json and .window-state.json at start-up: the program must come up.
  for (const name of ['fifo', 'directory', 'sparse 1 GB', 'garbage']) {
    const h = bench.newHome(`start-${name.replace(/ /g, '-')}`);
    fs.mkdirSync(h.appDir, { recursive: true });
    await damaged[name](h.file('settings.json'));
    await damaged[name](h.file('.window-state.json'));
    const t0 = monoMs();
    let s;
    try {
      s = await openSession(bench, h, 'start');
      await s.s.navigate(LOCAL);
      const [mode, version] = await s.s.run(invokeTimed, [['scanner_mode'], ['app_version']], 10000);
      tried++;
      worst = Math.max(worst, monoMs() - t0);
      if (mode.ok !== false || version.ok !== '1.0.0') {
        lost++;
        notes.push(`settings and window state as ${name}: ${JSON.stringify({ mode, version })}`);
      }
    } catch (e) {
      tried++;
      lost++;
      notes.push(`settings and window state as ${name}: the program did not come up: ${e.message}`);
    } finally {
      await s?.close();
    }
  }
  row('files', `saved.json as ${Object.keys(damaged).join(', ')}; two damaged copies in a row; ` +
    'settings.json and .window-state.json as FIFO, directory, 1 GB sparse, garbage at start-up',
  tried, `slowest ${worst.toFixed(0)} ms`, lost);
  for (const n of notes) console.log(`  ${n}`);

  if (!CAN_MOUNT) {
    row('disk', 'read-only data folder, full disk', 0, '-', 0, 'skipped: needs root in a private mount namespace (bench/stress does it as root)');
    return;
  }
  // A read-only file system and a full one under the data folder: the save is
  // refused with a reason, and the catalog on disk stays as it was.
  let diskTried = 0;
  let diskLost = 0;
  const diskNotes = [];
  for (const [name, size, readOnly] of [['read-only', '64m', true], ['full', '7m', false]]) {
    const h = bench.newHome(`disk-${name}`);
    fs.mkdirSync(h.appDir, { recursive: true });
    assert.equal((await run('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'vlm-stress', h.appDir])).code, 0);
    try {
      fs.writeFileSync(h.file('saved.json'), JSON.stringify(seedCatalog()));
      const before = fingerprint(h.file('saved.json'));
      if (readOnly) assert.equal((await run('mount', ['-o', 'remount,ro', h.appDir])).code, 0);
      const s = await openSession(bench, h, 'disk');
      try {
        await s.s.navigate(LOCAL);
        const [save, read, version] = await s.s.run(invokeTimed, [
          ['cache_products', { items: saveItems(1), at: 'save-1' }], ['cached_products'], ['app_version']], 15000);
        diskTried++;
        const intact = fingerprint(h.file('saved.json')) === before;
        diskNotes.push(`${name}: save → ${shorten(save.error ?? 'saved')}`);
        if (!save.error || !intact || read.ok?.at !== 'save-0' || version.ok !== '1.0.0') {
          diskLost++;
          diskNotes.push(`${name}: ${JSON.stringify({ save, at: read.ok?.at, intact })}`);
        }
      } finally {
        await s.close();
      }
    } finally {
      await run('umount', ['-l', h.appDir]);
    }
  }
  row('disk', 'a save onto a read-only file system and onto a full one (tmpfs, 5 MB catalog)', diskTried,
    'refused with a reason', diskLost);
  for (const n of diskNotes) console.log(`  ${n}`);
}

// ---- 3. hostile bridge input ----

// The program's own heap and other anonymous memory (kB): where a leak would
// show, unlike library pages that a first use of some code brings in.
function uiMemoryKb(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss_Anon:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
}

async function hostileBridge(bench) {
  const home = bench.newHome('bridge');
  const session = await openSession(bench, home, 'bridge');
  let lost = 0;
  let tried = 0;
  const notes = [];
  const timings = [];
  try {
    await session.s.navigate(LOCAL);
    const base = saveItems(7).slice(0, 3);
    const [first] = await session.s.run(invokeTimed, [['cache_products', { items: base, at: 'kept' }]], 10000);
    assert.equal(first.ok, null, JSON.stringify(first));

    const groups = {
      'deep nesting': () => {
        let deep = [];
        for (let i = 0; i < 5000; i++) deep = [deep];
        let deeper = {};
        for (let i = 0; i < 200000; i++) deeper = { a: deeper };
        return [['cache_products', { items: deep, at: 'x' }], ['notify', deeper], ['app_version', deep]];
      },
      '50 MB strings': () => {
        const big = 'x'.repeat(50 * 1024 * 1024);
        return [['notify', { title: big, body: big }], ['cache_products', { items: [], at: big }], [big]];
      },
      'lone surrogates': () => [['app_\ud800version'], ['notify', { title: '\udc00', body: 'x' }],
        ['notify', { title: 't', body: 'b', ['k\ud800']: 1 }], ['cache_products', { items: [{ slug: '\ud83d' }], at: 't' }]],
      NUL: () => [['app_version\u0000'], ['\u0000'], ['notify', { title: 'a\u0000b', body: '\u0000' }],
        ['cache_products', { items: [], at: '\u0000' }]],
      'look-alike names': () => [['app_versi\u043en'], ['app_version\u200b'], ['APP_VERSION'], ['app_version '],
        ['\uff41pp_version'], ['app-version'], ['cached_products\u0301'], ['scanner_mode\ufeff']],
      '10,000 concurrent calls': () => Array.from({ length: 10000 }, (_, i) => [
        ['app_version'], ['scanner_mode'], ['cached_products'], ['notify', { title: `n${i}`, body: '' }],
        [`no_such_${i}`], ['cache_products', { items: 5, at: 't' }]][i % 6]),
    };
    // Two rounds of everything: the first brings the program's memory to its
    // working size, the second must leave it there (within 10%).
    let memBefore;
    for (const round of [1, 2]) {
    if (round === 2) memBefore = uiMemoryKb(session.pid);
    for (const [name, make] of Object.entries(groups)) {
      const t0 = monoMs();
      // The calls are made in the page (the local page's policy allows no eval).
      const r = await session.s.executeAsync(`const done = arguments[arguments.length - 1];
        const deadline = arguments[0];
        const calls = (${make.toString()})();
        Promise.all(calls.map(([cmd, a]) => Promise.race([
          window.__velmoraShell.invoke(cmd, a).then(() => ({}), (e) => ({ error: String(e) })),
          new Promise((r) => setTimeout(() => r({ hung: true }), deadline))])))
          // Only what the check needs crosses back: a 50 MB echo would not.
          .then((out) => done(out.map((r) => ({ hung: !!r.hung,
            error: r.error === undefined ? undefined : r.error.slice(0, 300) }))),
            (e) => done({ failed: String(e) }));`, [60000]);
      if (!Array.isArray(r)) throw new Error(`${name}: ${r?.failed}`);
      const results = r;
      const settled = monoMs() - t0;
      tried += results.length;
      // After each group: a timed app_version and the catalog.
      const [version, catalog] = await session.s.run(invokeTimed, [['app_version'], ['cached_products']], 10000);
      if (round === 2) timings.push(`${name}: ${results.length} settled in ${settled.toFixed(0)} ms, app_version ${version.ms.toFixed(1)} ms`);
      const hung = results.filter((r) => r.hung).length;
      const intact = catalog.ok?.at === 'kept' && same(catalog.ok.items.map((p) => p.slug), base.map((p) => p.slug));
      if (hung || version.ok !== '1.0.0' || !intact) {
        lost++;
        notes.push(`${name}: ${hung} hung, app_version ${JSON.stringify(version)}, catalog intact ${intact}`);
      }
      if (round === 1) for (const r of results.slice(0, 3)) if (r.error) notes.push(`${name}: ${shorten(r.error)}`);
    }
    }
    // The program's memory comes back: within 10% of before.
    let memAfter;
    try {
      memAfter = await waitFor(() => {
        const kb = uiMemoryKb(session.pid);
        return kb <= memBefore * 1.1 ? kb : undefined;
      }, { timeout: 30000, interval: 500, what: 'the program\'s memory to come back' });
    } catch {
      memAfter = uiMemoryKb(session.pid);
      lost++;
      notes.push(`memory did not come back: ${memBefore} kB before, ${memAfter} kB after`);
    }
    notes.push(`the program's anonymous memory: ${(memBefore / 1024).toFixed(1)} MB before the second round, ${(memAfter / 1024).toFixed(1)} MB after`);
  } finally {
    await session.close();
  }
  row('bridge', 'deep nesting, 50 MB strings, lone surrogates, NUL, look-alike names, 10,000 concurrent calls, twice; ' +
    'after each a timed app_version and the catalog; memory after the second round within 10% of before it', tried, timings.at(-1)?.replace(/^[^:]*: /, '') ?? '-', lost);
  for (const n of [...timings, ...notes]) console.log(`  ${n}`);
}

// ---- 4. the instance socket ----

function send(socketPath, data, { hold = false } = {}) {
  return new Promise((resolve) => {
    const c = net.createConnection(socketPath);
    c.on('error', () => resolve({ error: true }));
    c.on('connect', () => {
      if (hold) return resolve({ socket: c });
      c.end(data, () => resolve({ ok: true }));
    });
  });
}

async function socketAbuse(bench) {
  const home = bench.newHome('socket');
  const session = await openSession(bench, home, 'socket');
  let lost = 0;
  const notes = [];
  const socketPath = path.join(home.runtimeDir, 'com_velmora_desktop_si.sock');
  const attempts = [
    ['junk', crypto.randomBytes(65536)],
    ['4 MB', Buffer.alloc(4 * 1024 * 1024, 'a')],
    ['NUL-filled', Buffer.alloc(1024 * 1024)],
    ['separator only', Buffer.from([0, 0])],
    ['ill-formed UTF-8', Buffer.from([0xff, 0, 0, 0xed, 0xa0, 0x80, 0, 0xc3])],
    ['many arguments', Buffer.concat([Buffer.from('/\0\0'), Buffer.alloc(900000, '\0')])],
  ];
  let tried = 0;
  try {
    await session.s.navigate(LOCAL);
    for (const [, data] of attempts) {
      await send(socketPath, data);
      tried++;
    }
    // More idle connections than the listener reads at once, held open.
    const idle = [];
    for (let i = 0; i < 80; i++) idle.push((await send(socketPath, null, { hold: true })).socket);
    tried += idle.length;
    // A real second launch still hands over and exits with status 0.
    const t0 = monoMs();
    const second = launchApp({ displayEnv: bench.env, home, logBase: path.join(bench.dir, 'socket-second') });
    const exit = await second.exited({ timeout: 20000 }).catch(() => ({ code: 'still running' }));
    await second.stop();
    for (const c of idle) c?.destroy();
    const [version] = await session.s.run(invokeTimed, [['app_version']], 10000);
    if (exit.code !== 0 || version.ok !== '1.0.0' || !fs.existsSync(socketPath)) {
      lost++;
      notes.push(`after the abuse: second launch ${JSON.stringify(exit)}, app_version ${JSON.stringify(version)}`);
    }
    notes.push(`second launch with 80 idle connections held: exited ${exit.code} after ${(monoMs() - t0).toFixed(0)} ms`);
  } finally {
    await session.close();
  }
  row('socket', `${attempts.map(([n]) => n).join(', ')} messages; 80 idle connections; then a real second launch`,
    tried, 'still answering', lost);
  for (const n of notes) console.log(`  ${n}`);
}

// ---- 5. concurrent launches ----

async function concurrentLaunches(bench) {
  const home = bench.newHome('launches');
  const n = SHORT ? 10 : 50;
  const t0 = monoMs();
  // One session bus for them all, as on a desktop.
  const apps = Array.from({ length: n }, (_, i) => launchApp({ displayEnv: bench.env, home,
    bus: 'unix:path=/nonexistent/vlm-stress-bus', logBase: path.join(bench.dir, `launch-${i}`) }));
  let lost = 0;
  const notes = [];
  try {
    await waitFor(() => apps.filter((a) => a.running).length <= 1, { timeout: 60000, what: 'all launches but one to hand over' });
    const exits = apps.filter((a) => !a.running).map((a) => a.proc.exitCode);
    const windows = await waitFor(async () => {
      const ids = await findWindows(bench.env, { name: '^Velmora$' });
      return ids.length >= 1 ? ids : undefined;
    }, { timeout: 30000, what: 'the window' });
    // Give a second window every chance to appear before counting.
    await sleep(1000);
    const count = (await findWindows(bench.env, { name: '^Velmora$' })).length;
    const bad = exits.filter((c) => c !== 0).length;
    if (count !== 1 || bad || apps.filter((a) => a.running).length !== 1) {
      lost++;
      notes.push(`${count} windows, ${bad} launches that did not exit 0, ${apps.filter((a) => a.running).length} running`);
    }
    notes.push(`${n} launches: ${windows.length} window after ${(monoMs() - t0).toFixed(0)} ms`);
  } finally {
    await Promise.all(apps.map((a) => a.stop()));
  }
  row('launches', `${n} launches at the same moment in one home`, n, 'one window', lost);
  for (const note of notes) console.log(`  ${note}`);
}

// ---- the run ----

const bench = await startBench('stress');
let failed = false;
try {
  const only = process.env.VLM_STRESS_ONLY?.split(",");
  for (const part of [hostileBridge, socketAbuse, concurrentLaunches, hostileFiles, killsMidSave]) {
    if (only && !only.includes(part.name)) continue;
    console.log(`== ${part.name}`);
    try {
      await part(bench);
    } catch (e) {
      failed = true;
      row(part.name, 'the part itself failed', 0, '-', '?', String(e.stack || e).split('\n')[0]);
      console.log(e);
    }
  }
} finally {
  await bench.stop();
}

// "failed": data lost, a wrong or missing answer, a refused save, a round the
// bench could not drive.
console.log('\n| area | what was tried | runs | answered | failed |');
console.log('|---|---|---:|---|---:|');
for (const r of rows) console.log(`| ${r.area} | ${r.tried}${r.note ? ` (${r.note})` : ''} | ${r.runs} | ${r.answered} | ${r.failed} |`);
const failedTotal = rows.reduce((a, r) => a + (Number(r.failed) || 0), 0);
console.log(`\nfailed: ${failedTotal === 0 && !failed ? 'nothing' : `${failedTotal}${failed ? ' (and a part failed)' : ''}`}`);
process.exit(failedTotal === 0 && !failed ? 0 : 1);
