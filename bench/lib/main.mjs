// bench/run's measuring part: start-up and memory of the program against
// Chromium's app window and a bare WebKitGTK window, in one run, alternating;
// the invoke round trip; the offline page's search; the catalog benchmarks.
// Prints the table and writes everything measured as JSON.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { startDisplay } from '../../tests/e2e/lib/display.mjs';
import { startSite } from '../../tests/e2e/lib/site.mjs';
import { Home } from '../../tests/e2e/lib/home.mjs';
import { startBus } from './bus.mjs';
import { report } from './report.mjs';
import { machine, loadavg } from './machine.mjs';
import { runVelmora, runChromium, runFloor } from './programs.mjs';
import { drivenInvokes, floorInvokes, offlinePage } from './driven.mjs';
import { worstCatalog, typicalCatalog, expectedRows, tableTexts } from './catalog.mjs';
import { runCoreBenchmarks } from './core.mjs';
import { summary, median } from './stats.mjs';
import { renderTable } from './table.mjs';

const { values: opt } = parseArgs({
  options: {
    app: { type: 'string' },
    before: { type: 'string' },
    'before-revision': { type: 'string' },
    'page-runs': { type: 'string', default: '3' },
    floor: { type: 'string' },
    observer: { type: 'string' },
    'bench-dir': { type: 'string' },
    cert: { type: 'string' },
    port: { type: 'string' },
    out: { type: 'string' },
    runs: { type: 'string', default: '10' },
    'variant-runs': { type: 'string', default: '3' },
    'invoke-runs': { type: 'string', default: '3' },
    settle: { type: 'string', default: '3000' },
    only: { type: 'string', default: 'startup,observer,variants,invoke,page,core' },
    'page-cases': { type: 'string' },
    'core-repetitions': { type: 'string', default: '5' },
    work: { type: 'string' },
    lang: { type: 'string' },
  },
});

const parts = new Set(opt.only.split(',').map((s) => s.trim()).filter(Boolean));
const runs = Number(opt.runs);
const variantRuns = Number(opt['variant-runs']);
const invokeRuns = Number(opt['invoke-runs']);
const settleMs = Number(opt.settle);
const certFile = path.resolve(opt.cert);
const work = fs.mkdtempSync(path.join(opt.work || os.tmpdir(), 'vlm-bench-'));
const log = (...a) => console.error('bench:', ...a);

function spkiOf(pem) {
  // SHA-256 of the certificate's SubjectPublicKeyInfo, base64: what Chromium pins.
  const key = execFileSync('openssl', ['x509', '-in', pem, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
}

// What watching the screen cost during a program's starts.
function observerCost(samples) {
  const o = samples.map((r) => r.observer).filter(Boolean);
  if (!o.length) return undefined;
  return { grab_mean_us: summary(o.map((x) => x.grab_mean_us)), grab_max_us: summary(o.map((x) => x.grab_max_us)),
    cpu_percent: summary(o.map((x) => (100 * x.cpu_ms) / x.wall_ms)),
    every_ms: summary(o.map((x) => x.wall_ms / Math.max(1, x.grabs))) };
}

let homeCount = 0;
function freshHome() {
  return new Home(path.join(work, `h${++homeCount}`));
}

const results = { date: new Date().toISOString(), machine: machine(), before_revision: opt['before-revision'],
  lang: opt.lang, settings: {
  runs, variant_runs: variantRuns, settle_ms: settleMs, parts: [...parts],
  core_repetitions: Number(opt['core-repetitions']) } };

async function main() {
  const display = await startDisplay(path.join(work, 'display'));
  const site = await startSite({ port: Number(opt.port), certDir: path.dirname(certFile), dir: work, extras: false });
  const { bus, address } = await startBus(work);
  const baseEnv = (home, extra = {}) => ({ ...home.env(display.env), DBUS_SESSION_BUS_ADDRESS: address, ...extra });
  const langEnv = { LANG: opt.lang, LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LC_NUMERIC: '' };
  const spki = spkiOf(certFile);
  const have = { app: opt.app && fs.existsSync(opt.app), floor: opt.floor && fs.existsSync(opt.floor),
    before: opt.before && fs.existsSync(opt.before), observer: opt.observer && fs.existsSync(opt.observer) };
  // The screen times the start-up rounds; the other parts keep to the programs' traces.
  const observer = have.observer ? opt.observer : undefined;
  results.have = have;
  try {
    // The program `app` in a fresh home, with `env` in its environment besides.
    const velmoraRun = (app, env = {}) => (i, extra = {}, watch) => {
      const home = freshHome();
      return runVelmora({ app, env: baseEnv(home, { ...env, ...extra }), site: site.url, settleMs, observer: watch,
        logBase: path.join(home.root, 'vlm-desktop') });
    };
    const kinds = {
      velmora: have.app && velmoraRun(opt.app),
      // The program as it was before the change being measured (bench/run --before).
      velmora_before: have.before && velmoraRun(opt.before),
      // The same program with WebKit's DMABUF renderer, which it turns off
      // itself unless the environment says otherwise: what that choice saves.
      velmora_dmabuf: have.app && velmoraRun(opt.app, { WEBKIT_DISABLE_DMABUF_RENDERER: '0' }),
      // The program (and the one before) as a user of another language runs
      // it (bench/run --lang de_DE.UTF-8): its texts and pages translated.
      velmora_lang: have.app && opt.lang && velmoraRun(opt.app, langEnv),
      velmora_before_lang: have.before && opt.lang && velmoraRun(opt.before, langEnv),
      // The same program with the page's process out of its sandbox: what the
      // sandbox costs (the program then does not check for it either).
      velmora_unconfined: have.app && velmoraRun(opt.app, { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' }),
      chromium: (i, extra = {}, watch) => {
        const home = freshHome();
        return runChromium({ env: baseEnv(home, extra), site: site.url, spki, settleMs, observer: watch,
          profile: path.join(home.root, 'chromium-profile'), logBase: path.join(home.root, 'chromium') });
      },
      floor: have.floor && ((i, extra = {}, args = [], watch) => {
        const home = freshHome();
        return runFloor({ floor: opt.floor, env: baseEnv(home, extra), site: site.url, settleMs, observer: watch,
          args: ['--cert', certFile, ...args], logBase: path.join(home.root, 'vlm-floor') });
      }),
    };
    const names = Object.keys(kinds).filter((k) => kinds[k]);

    if (parts.has('startup')) {
      // One discarded round first (page cache, fonts, the bus's activations),
      // then each round runs every program once, in a rotating order.
      const samples = Object.fromEntries(names.map((n) => [n, []]));
      for (let round = -1; round < runs; round++) {
        const order = names.map((_, k) => names[(k + Math.max(round, 0)) % names.length]);
        for (const n of order) {
          // The floor runs with the renderer the program chooses, as the best
          // this engine does here; the variants below show WebKit's default.
          const r = n === 'floor' ? await kinds.floor(round, { WEBKIT_DISABLE_DMABUF_RENDERER: '1' }, [], observer)
            : await kinds[n](round, {}, observer);
          if (round >= 0) samples[n].push(r);
          log(`start-up ${round < 0 ? 'warm-up' : round + 1}/${runs} ${n}: workspace ${r.workspace_ms.toFixed(0)} ms` +
            (r.painted_ms !== undefined ? `, painted ${r.painted_ms.toFixed(0)} ms` : '') +
            `, PSS ${(r.pss_kb / 1024).toFixed(0)} MB` +
            (r.distinct_kb !== undefined ? `, distinct ${(r.distinct_kb / 1024).toFixed(0)} MB` : ''));
        }
      }
      results.startup = {};
      for (const n of names) {
        const s = samples[n];
        results.startup[n] = {
          workspace_ms: summary(s.map((r) => r.workspace_ms)),
          first_load_ms: s[0]?.first_load_ms !== undefined ? summary(s.map((r) => r.first_load_ms)) : undefined,
          painted_ms: summary(s.map((r) => r.painted_ms)),
          first_content_ms: summary(s.map((r) => r.first_content_ms)),
          distinct_mb: summary(s.map((r) => r.distinct_kb / 1024)),
          observer: observerCost(s),
          pss_mb: summary(s.map((r) => r.pss_kb / 1024)),
          uss_mb: summary(s.map((r) => r.uss_kb / 1024)),
          alone_mb: summary(s.map((r) => r.alone_kb / 1024)),
          idle_cpu_percent: summary(s.map((r) => r.idle_cpu_percent)),
          processes: s[Math.floor(s.length / 2)]?.processes,
          runs: s.map(({ processes, ...rest }) => rest),
        };
      }
      results.load_during_startup = loadavg();
    }

    if (parts.has('observer') && have.observer && kinds.floor) {
      // What watching costs the watched: the floor's own load trace with and
      // without the observer on the screen, alternating.
      const seen = { watched: [], alone: [] };
      for (let round = 0; round < Math.max(3, Math.ceil(runs / 2)); round++) {
        for (const watched of round % 2 ? [false, true] : [true, false]) {
          const r = await kinds.floor(round, { WEBKIT_DISABLE_DMABUF_RENDERER: '1' }, [], watched ? observer : undefined);
          seen[watched ? 'watched' : 'alone'].push(r.workspace_ms);
          log(`observer ${round + 1} ${watched ? 'watched' : 'alone'}: workspace loaded ${r.workspace_ms.toFixed(0)} ms`);
        }
      }
      results.observer = { watched_ms: summary(seen.watched), alone_ms: summary(seen.alone) };
    }

    if (parts.has('variants')) {
      // Renderer and cache settings, each against its default in the same
      // rounds: environment switches for both WebKit programs, API settings
      // (which the program would have to adopt in code) for the floor only.
      // WebKit's own default is the DMABUF renderer; the program turns it off
      // unless WEBKIT_DISABLE_DMABUF_RENDERER is set (0 keeps it on).
      const variants = [
        { name: 'as built', env: {} },
        { name: 'WEBKIT_DISABLE_DMABUF_RENDERER=0', env: { WEBKIT_DISABLE_DMABUF_RENDERER: '0' } },
        { name: 'WEBKIT_DISABLE_DMABUF_RENDERER=1', env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } },
        { name: 'WEBKIT_DISABLE_COMPOSITING_MODE=1', env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
        { name: 'hardware acceleration never', env: {}, args: ['--hardware', 'never'], floorOnly: true },
        { name: 'DMABUF off + hardware never', env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' }, args: ['--hardware', 'never'], floorOnly: true },
        { name: 'DMABUF off + document viewer cache', env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' }, args: ['--cache-model', 'viewer'], floorOnly: true },
      ];
      const who = ['velmora', 'floor'].filter((n) => kinds[n]);
      const samples = {};
      for (let round = 0; round < variantRuns; round++) {
        for (const v of variants) {
          for (const n of who) {
            if (v.floorOnly && n !== 'floor') continue;
            const r = n === 'floor' ? await kinds.floor(round, v.env, v.args) : await kinds.velmora(round, v.env);
            const key = `${n}|${v.name}`;
            (samples[key] ||= []).push(r);
            log(`variant ${round + 1}/${variantRuns} ${n} [${v.name}]: ${r.workspace_ms.toFixed(0)} ms, ` +
              `${(r.pss_kb / 1024).toFixed(0)} MB`);
          }
        }
      }
      results.variants = Object.entries(samples).map(([key, s]) => {
        const [program, name] = key.split('|');
        const byComm = {};
        for (const r of s) for (const p of r.processes) (byComm[p.comm] ||= []).push(p.kb / 1024);
        return {
          program, variant: name,
          workspace_ms: summary(s.map((r) => r.workspace_ms)),
          pss_mb: summary(s.map((r) => r.pss_kb / 1024)),
          uss_mb: summary(s.map((r) => r.uss_kb / 1024)),
          alone_mb: summary(s.map((r) => r.alone_kb / 1024)),
          idle_cpu_percent: summary(s.map((r) => r.idle_cpu_percent)),
          pss_by_process_mb: Object.fromEntries(Object.entries(byComm).map(([c, v]) => [c, median(v)])),
        };
      });
    }

    const loop = { sequential: 1000, batch: 50, concurrent: 1000, rounds: 5, warmup: 100 };
    if (parts.has('invoke')) {
      results.invoke = { loop, runs: invokeRuns };
      // Each program is started invokeRuns times, in turn, and its rounds pooled.
      const who = {
        velmora: have.app && ((home) => drivenInvokes({ app: opt.app, env: baseEnv(home), home, site: site.url,
          logBase: path.join(home.root, 'webdriver'), loop })),
        velmora_before: have.before && ((home) => drivenInvokes({ app: opt.before, env: baseEnv(home), home,
          site: site.url, logBase: path.join(home.root, 'webdriver'), loop })),
        floor_driven: have.floor && ((home) => drivenInvokes({ floor: opt.floor, cert: certFile, env: baseEnv(home),
          home, site: site.url, logBase: path.join(home.root, 'webdriver'), loop })),
        floor: have.floor && ((home) => floorInvokes({ floor: opt.floor, env: baseEnv(home), site: site.url,
          cert: certFile, loop })),
        // The same handler and loop in a private script world, as the program's handler is.
        floor_world: have.floor && ((home) => floorInvokes({ floor: opt.floor, env: baseEnv(home), site: site.url,
          cert: certFile, loop, args: ['--world', 'velmora-bench'] })),
      };
      const names = Object.keys(who).filter((n) => who[n]);
      for (let run = 0; run < invokeRuns; run++) {
        for (const n of names.map((_, k) => names[(k + run) % names.length])) {
          log(`invokes ${run + 1}/${invokeRuns}: ${n}`);
          const r = await who[n](freshHome());
          if (!results.invoke[n]) results.invoke[n] = r;
          else {
            results.invoke[n].rounds.push(...r.rounds);
            results.invoke[n].batchMeansUs.push(...r.batchMeansUs);
            for (const [ms, c] of Object.entries(r.singleHistogramMs)) {
              results.invoke[n].singleHistogramMs[ms] = (results.invoke[n].singleHistogramMs[ms] || 0) + c;
            }
          }
        }
      }
    }

    if (parts.has('page') && have.app) {
      // The page as built and, when given, the same program with the page files
      // of before (--before), alternating within each round. A typed part
      // number, 8 keys: every row first, then narrower, wider again (Backspace),
      // and narrower. Nothing saved: the empty page's memory, and the same keys
      // with the bench echoing the field (the engine's own key-to-frame cost).
      const pages = [['after', opt.app]];
      if (have.before) pages.unshift(['before', opt.before]);
      const worstKeys = ['s', '1', '2', '0', '4', '\uE003', '\uE003', '3'];
      const cases = {
        ascii: { catalog: worstCatalog({ text: 'ascii' }), keys: worstKeys },
        japanese: { catalog: worstCatalog({ text: 'japanese' }), keys: worstKeys },
        typical: { catalog: typicalCatalog(), keys: ['b', 'p', '-', '1', '2', '\uE003', '3', '-'] },
        empty: { catalog: null, keys: worstKeys, floor: true },
      };
      // --page-cases: some of them, for a quicker look.
      if (opt['page-cases']) {
        const wanted = new Set(opt['page-cases'].split(','));
        for (const name of Object.keys(cases)) if (!wanted.has(name)) delete cases[name];
      }
      const pageRuns = Number(opt['page-runs']);
      // Rows of the table the engine scrolls alone, laid out once: several
      // screens of them, so that the jumps land on rows.
      const FLOOR_ROWS = 300;
      for (const c of Object.values(cases)) {
        c.floorRows = c.catalog === null ? null : tableTexts(c.catalog, FLOOR_ROWS);
        c.rows = c.catalog === null ? 0 : expectedRows(c.catalog, '').count;
      }
      results.page = { before: have.before ? opt['before-revision'] : null, runs: pageRuns, cases: {} };
      await site.rule({ path: '/robots.txt', action: 'hang' });
      for (let round = 0; round < pageRuns; round++) {
        for (const [name, c] of Object.entries(cases)) {
          for (let k = 0; k < pages.length; k++) {
            const [page, app] = pages[(k + round) % pages.length];
            const home = freshHome();
            log(`offline page ${round + 1}/${pageRuns}: ${name} catalog, ${page}`);
            const r = await offlinePage({ app, env: baseEnv(home), home, logBase: path.join(home.root, 'webdriver'),
              catalog: c.catalog, keys: c.keys, floor: c.floor, floorRows: c.floorRows });
            // Each measured frame must show the table the query asks for.
            for (const key of c.catalog === null ? [] : r.keys) {
              const want = expectedRows(c.catalog, key.query);
              key.expected = want;
              key.right = key.count === want.count && key.first === want.first;
            }
            r.rows = c.rows;
            ((results.page.cases[name] ??= {})[page] ??= []).push(r);
            const wrong = r.keys.filter((key) => key.right === false).length;
            log(`  first paint ${r.open.first_paint_ms.toFixed(0)} ms, keys ${r.keys.map((key) => key.ms.toFixed(0)).join(' ')} ms` +
              `, web process ${(r.memory.pss_kb / 1024).toFixed(0)} MB${wrong ? `, ${wrong} frames showed another table` : ''}`);
          }
        }
      }
      await site.clearRules();
    }
  } finally {
    await bus.stop();
    await site.stop();
    await display.stop();
  }

  if (parts.has('core')) {
    log('core benchmarks');
    results.core = await runCoreBenchmarks({ dir: opt['bench-dir'], repetitions: Number(opt['core-repetitions']) });
  }
  results.machine.loadavg_end = loadavg();

  report(results, renderTable(results), opt.out);
}

try {
  await main();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
