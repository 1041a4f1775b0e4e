// One start of each program under test, timed from the moment before exec:
// Velmora (its load trace on stderr), the bare WebKitGTK floor program (the same
// trace), and Debian's Chromium as an app window (the page's own navigation
// timing, read over the DevTools pipe once the page has loaded). With an
// observer (bench/lib/screen.mjs), the screen itself times every program the
// same way: its first content and the workspace painted.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { Proc, sleep, waitFor } from '../../tests/e2e/lib/proc.mjs';
import { Cdp } from './cdp.mjs';
import { programPss } from './machine.mjs';
import { distinctPages } from './pages.mjs';
import { watchScreen } from './screen.mjs';

// Monotonic now in ms (CLOCK_MONOTONIC, as g_get_monotonic_time and Chromium's
// TimeTicks), and the wall clock in ms with sub-ms digits.
export const monoMs = () => Number(process.hrtime.bigint()) / 1e6;
export const epochMs = () => performance.timeOrigin + performance.now();

function spawnGroup(name, cmd, args, { env, logBase, extraFds = 0 }) {
  const out = fs.openSync(`${logBase}.out`, 'w');
  const stdio = ['ignore', out, 'pipe'];
  for (let i = 0; i < extraFds; i++) stdio.push('pipe');
  const t0 = { mono: monoMs(), epoch: epochMs() };
  const child = spawn(cmd, args, { env, stdio, detached: true });
  fs.closeSync(out);
  const proc = new Proc(name, child, `${logBase}.out`, `${logBase}.err`);
  const errFile = fs.createWriteStream(`${logBase}.err`);
  proc.errText = '';
  child.stderr.on('data', (d) => {
    proc.errText += d;
    errFile.write(d);
  });
  child.on('exit', () => errFile.end());
  return { proc, t0 };
}

// The `velmora: load-finished <µs> <uri>` lines seen so far.
function traceLoads(text) {
  const loads = [];
  for (const m of text.matchAll(/^velmora: load-finished (\d+) (\S+)$/gm)) {
    loads.push({ mono: Number(m[1]) / 1e3, uri: m[2] });
  }
  return loads;
}

// After the load, the program is left alone for `settleMs`; its CPU use over the
// second half of that time says whether it is idle once the page is shown.
async function settleAndMeasure(proc, settleMs, marker) {
  await sleep(settleMs / 2);
  const before = programPss(proc.pid, { marker });
  const t = monoMs();
  await sleep(settleMs / 2);
  if (!proc.running) throw new Error(`${proc.name} exited (${proc.exitCode}) before its memory was read`);
  const after = programPss(proc.pid, { marker });
  // Ticks of processes that ended in between are lost; the figure is a floor.
  after.idle_cpu_percent = Math.max(0, after.ticks - before.ticks) / ((monoMs() - t) / 1000);
  after.distinct_kb = distinctPages(after.processes.map((p) => p.pid))?.kb;
  return after;
}

// The figures of a settled program that every kind reports.
function memoryFigures(memory) {
  return { pss_kb: memory.kb, uss_kb: memory.uss_kb, alone_kb: memory.alone_kb, distinct_kb: memory.distinct_kb,
    idle_cpu_percent: memory.idle_cpu_percent, processes: memory.processes };
}

// What the screen showed, in ms from the exec: first content and the workspace painted.
function screenFigures(screen, t0) {
  if (!screen) return {};
  const at = (ms) => (ms === undefined ? undefined : ms - t0.mono);
  return { first_content_ms: at(screen.changed_ms), painted_ms: at(screen.colour_ms),
    observer: { grabs: screen.grabs, grab_mean_us: screen.grab_mean_us, grab_max_us: screen.grab_max_us,
      cpu_ms: screen.cpu_us / 1000, wall_ms: screen.wall_us / 1000 } };
}

// Starts a program that writes the load trace; resolves once `until` (a
// predicate on the loads so far) holds. Returns the process and the loads.
async function startTraced(name, cmd, args, { env, logBase, until, observer, timeout = 30000 }) {
  const watch = observer && await watchScreen({ observer, env, timeout });
  const { proc, t0 } = spawnGroup(name, cmd, args, { env, logBase });
  try {
    const loads = await waitFor(() => {
      const l = traceLoads(proc.errText);
      if (until(l)) return l;
      if (!proc.running) throw new Error(`${name} exited (${proc.exitCode}): ${proc.errText.slice(-2000)}`);
      return undefined;
    }, { timeout, interval: 2, what: `${name} to load the workspace` });
    const screen = watch && await watch.result();
    return { proc, t0, loads, screen };
  } catch (err) {
    watch?.stop();
    await proc.stop({ grace: 1000 });
    throw err;
  }
}

// Velmora from exec to its local page and then the site's workspace.
export async function runVelmora({ app, env, site, logBase, settleMs, observer, args = [] }) {
  const workspace = `${site}/workspace`;
  const isWorkspace = (l) => l.uri === workspace || l.uri === `${workspace}/`;
  const { proc, t0, loads, screen } = await startTraced('vlm-desktop', app, args, {
    env: { ...env, VELMORA_TRACE_LOADS: '1' }, logBase, until: (l) => l.some(isWorkspace), observer,
  });
  try {
    const first = loads[0];
    const ws = loads.find(isWorkspace);
    const memory = await settleAndMeasure(proc, settleMs);
    return {
      first_load_ms: first.mono - t0.mono,
      first_uri: first.uri,
      workspace_ms: ws.mono - t0.mono,
      ...screenFigures(screen, t0),
      ...memoryFigures(memory),
    };
  } finally {
    await proc.stop({ grace: 2000 });
  }
}

// The bare WebKitGTK program on the workspace page.
export async function runFloor({ floor, env, site, logBase, settleMs, observer, args = [] }) {
  const workspace = `${site}/workspace`;
  const { proc, t0, loads, screen } = await startTraced('vlm-floor', floor, ['--url', workspace, ...args], {
    env: { ...env, VELMORA_TRACE_LOADS: '1' }, logBase, until: (l) => l.length > 0, observer,
  });
  try {
    const memory = await settleAndMeasure(proc, settleMs);
    return { workspace_ms: loads[0].mono - t0.mono, ...screenFigures(screen, t0), ...memoryFigures(memory) };
  } finally {
    await proc.stop({ grace: 2000 });
  }
}

export function chromiumArgs({ site, profile, spki, width, height, extra = [] }) {
  const args = [
    `--app=${site}/workspace`,
    `--user-data-dir=${profile}`,
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    // Trusts exactly the store's key, as the program trusts exactly its certificate.
    `--ignore-certificate-errors-spki-list=${spki}`,
    `--window-size=${width},${height}`,
    '--remote-debugging-pipe',
    ...extra,
  ];
  if (process.geteuid?.() === 0) args.push('--no-sandbox');
  return args;
}

// Chromium as an app window on the workspace. Its load point is the page's own
// navigation timing (performance.timeOrigin + loadEventEnd, wall-clock ms),
// read after the memory figure so that no DevTools session exists during the
// load or the measurement; until then only the browser process is asked about
// its targets.
export async function runChromium({ chromium = '/usr/bin/chromium', env, site, spki, profile, logBase,
  settleMs, observer, width = 1280, height = 840, extra = [] }) {
  fs.mkdirSync(profile, { recursive: true });
  const args = chromiumArgs({ site, profile, spki, width, height, extra });
  const watch = observer && await watchScreen({ observer, env });
  const { proc, t0 } = spawnGroup('chromium', chromium, args, { env, logBase, extraFds: 2 });
  const cdp = new Cdp(proc.child);
  try {
    const workspace = `${site}/workspace`;
    if (process.env.VLM_BENCH_DEBUG) cdp.listeners.add((m) => console.error(JSON.stringify(m).slice(0, 300)));
    // Watched on the screen, the browser is not asked anything until the
    // workspace shows.
    const screen = watch && await watch.result();
    await cdp.send('Target.setDiscoverTargets', { discover: true });
    // The page's title replaces its address once the document is parsed; the
    // browser process answers this without touching the renderer.
    const host = site.replace(/^https:\/\//, '');
    const target = await waitFor(async () => {
      if (!proc.running) throw new Error(`chromium exited (${proc.exitCode}): ${proc.errText.slice(-2000)}`);
      const { targetInfos } = await cdp.send('Target.getTargets');
      return targetInfos.find((t) => t.type === 'page' && t.url.startsWith(workspace) &&
        t.title !== '' && !t.title.startsWith(host));
    }, { timeout: 30000, interval: 20, what: 'chromium to show the workspace' });
    const memory = await settleAndMeasure(proc, settleMs, profile);
    const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
    const timing = await waitFor(async () => {
      const r = await cdp.send('Runtime.evaluate', {
        expression: `(() => { const n = performance.getEntriesByType('navigation')[0];
          return n && n.loadEventEnd > 0 ? { origin: performance.timeOrigin, loadEnd: n.loadEventEnd,
            responseEnd: n.responseEnd, url: location.href } : null; })()`,
        returnByValue: true,
      }, sessionId);
      return r.result.value;
    }, { timeout: 10000, what: 'chromium\'s navigation timing' });
    return {
      workspace_ms: timing.origin + timing.loadEnd - t0.epoch,
      ...screenFigures(screen, t0),
      ...memoryFigures(memory),
    };
  } finally {
    watch?.stop();
    cdp.send('Browser.close').catch(() => {});
    await Promise.race([proc.exited, sleep(2000)]);
    await proc.stop({ grace: 1000 });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
