// bench/flood's measuring part: a hostile site page floods the bridge while an
// app_version call goes out every few ms; the calls' round trips, and the
// program's main thread from outside (/proc: its time on a CPU, and its longest
// stretch of running without a pause in its poll), and keys typed into the
// window meanwhile, from xdotool to the page's keydown. A stretch is not a
// stall: between two messages the loop still takes a key; the keys' and the
// calls' own times say how long one waited.
// Each program given runs every kind, the programs alternating round by round.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { execFile } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay } from '../../tests/e2e/lib/display.mjs';
import { startSite } from '../../tests/e2e/lib/site.mjs';
import { Home } from '../../tests/e2e/lib/home.mjs';
import { startDriver } from '../../tests/e2e/lib/webdriver.mjs';
import { startBus } from './bus.mjs';
import { processes, machine, loadavg } from './machine.mjs';
import { percentile, median } from './stats.mjs';

const { values: opt } = parseArgs({
  options: {
    app: { type: 'string', multiple: true }, // label=path, in the order of the table
    cert: { type: 'string' },
    port: { type: 'string' },
    out: { type: 'string' },
    rounds: { type: 'string', default: '2' },
    seconds: { type: 'string', default: '6' },
    every: { type: 'string', default: '20' },
    'in-flight': { type: 'string', default: '2' },
    kinds: { type: 'string', default: 'none,name,args,surrogates,surrogates-at-limit,largest' },
    limit: { type: 'string', default: String(4 * 1024 * 1024) },
  },
});
const HERE = path.dirname(fileURLToPath(import.meta.url));
const PAGE = `async function (args) {\n${fs.readFileSync(path.join(HERE, 'flood-page.js'), 'utf8')}\n}`;
const programs = opt.app.map((a) => {
  const at = a.indexOf('=');
  return { label: a.slice(0, at), app: path.resolve(a.slice(at + 1)) };
});
const kinds = opt.kinds.split(',');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-flood-'));
const log = (...a) => console.error('flood:', ...a);

// The main thread's time on a CPU so far, in ns (its task's schedstat).
function cpuNs(pid) {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
  } catch {
    return NaN;
  }
}

// Whether the main thread is running or waiting for a CPU ('R'), not asleep
// in the main loop's poll.
function busy(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] === 'R';
  } catch {
    return false;
  }
}

// Watches the main thread until stopped: its CPU time (schedstat), and its
// longest stretch of being busy, seen in its state every `every` ms.
function sampleMainThread(pid, every = 2) {
  const start = { t: process.hrtime.bigint(), cpu: cpuNs(pid) };
  let since = null;
  let longest = 0n;
  const timer = setInterval(() => {
    const now = process.hrtime.bigint();
    if (!busy(pid)) since = null;
    else if (since === null) since = now;
    else if (now - since > longest) longest = now - since;
  }, every);
  return () => {
    clearInterval(timer);
    const wall = Number(process.hrtime.bigint() - start.t) / 1e6;
    const cpu = (cpuNs(pid) - start.cpu) / 1e6;
    return { wallMs: wall, cpuMs: cpu, busyPercent: (100 * cpu) / wall, longestBusyMs: Number(longest) / 1e6 };
  };
}

// Types Shift into the focused window every 100 ms while the page calls (from
// a moment after its start to its last call), one key at a time; the
// wall-clock times they were sent.
async function typeKeys(env, seconds) {
  await sleep(200);
  const end = Date.now() + seconds * 1000 - 200;
  const sent = [];
  while (Date.now() < end) {
    sent.push(Date.now());
    await new Promise((resolve) => execFile('xdotool', ['key', 'shift'], { env }, resolve));
    await sleep(100);
  }
  return sent;
}

async function oneRound(program, site, display, address, round) {
  const home = new Home(path.join(work, `${program.label}-${round}`));
  const env = { ...home.env(display.env), DBUS_SESSION_BUS_ADDRESS: address };
  const driver = await startDriver({ env, home, bus: address, logBase: path.join(home.root, 'webdriver') });
  const out = [];
  try {
    const s = await driver.newSession(program.app, ['--automation']);
    await s.setTimeouts({ script: 600000, pageLoad: 60000, implicit: 0 });
    await s.waitForStart();
    await s.navigate(`${site.url}/workspace`);
    await s.waitForScript(() => document.readyState === 'complete');
    const pid = processes().find((p) => p.comm.startsWith('vlm-desktop') && p.cmdline[0] === program.app)?.pid;
    if (!pid) throw new Error(`no process of ${program.app}`);
    for (const kind of kinds) {
      await s.run(PAGE, { step: 'prepare', kind, limit: Number(opt.limit) });
      const stop = sampleMainThread(pid);
      const running = s.run(PAGE, { kind, seconds: Number(opt.seconds), every: Number(opt.every),
        inFlight: Number(opt['in-flight']), limit: Number(opt.limit) });
      const sent = await typeKeys(display.env, Number(opt.seconds));
      const page = await running;
      const main = stop();
      // The keys arrive in order; a loss leaves the pairs unknown: none counted then.
      const keys = page.keyTimes.length === sent.length ? page.keyTimes.map((t, i) => t - sent[i]) : [];
      out.push({ program: program.label, round, kind, ...page, keys, keysSent: sent.length, main });
      log(`${program.label} round ${round} ${kind}: p50 ${percentile(page.roundTrips, 50)} p99 ${percentile(page.roundTrips, 99)} ms, ` +
        `${page.roundTrips.length} probes, ${page.floodAnswered} flood answers, main ${main.cpuMs.toFixed(0)} ms CPU, ` +
        `longest busy ${main.longestBusyMs.toFixed(0)} ms`);
    }
    await s.close();
  } finally {
    await driver.stop();
  }
  return out;
}

function table(samples) {
  const rows = [['flood', 'program', 'app_version p50', 'p99', 'max', 'calls', 'key p50', 'p99', 'keys',
    'flood answered', 'main thread CPU', 'busy', 'longest busy stretch']];
  const f = (x) => (Number.isFinite(x) ? x.toFixed(0) : '–');
  for (const kind of kinds) {
    for (const { label } of programs) {
      const mine = samples.filter((x) => x.kind === kind && x.program === label);
      const trips = mine.flatMap((x) => x.roundTrips);
      const keys = mine.flatMap((x) => x.keys);
      rows.push([kind, label, `${f(percentile(trips, 50))} ms`, `${f(percentile(trips, 99))} ms`,
        `${f(Math.max(...trips))} ms`, String(trips.length),
        `${f(percentile(keys, 50))} ms`, `${f(percentile(keys, 99))} ms`, `${keys.length}/${mine.reduce((a, x) => a + x.keysSent, 0)}`,
        String(mine.reduce((a, x) => a + x.floodAnswered, 0)),
        `${f(median(mine.map((x) => x.main.cpuMs)))} ms`, `${f(median(mine.map((x) => x.main.busyPercent)))} %`,
        `${f(Math.max(...mine.map((x) => x.main.longestBusyMs)))} ms`]);
    }
  }
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  return rows.map((r) => r.map((c, i) => c.padEnd(widths[i])).join('  ')).join('\n');
}

async function main() {
  const started = loadavg();
  const display = await startDisplay(path.join(work, 'display'));
  const site = await startSite({ port: Number(opt.port), certDir: path.dirname(path.resolve(opt.cert)), dir: work, extras: false });
  const { bus, address } = await startBus(work);
  const samples = [];
  try {
    for (let round = 1; round <= Number(opt.rounds); round++) {
      // Alternating, the first program first in odd rounds.
      const order = round % 2 ? programs : [...programs].reverse();
      for (const program of order) samples.push(...(await oneRound(program, site, display, address, round)));
    }
  } finally {
    await bus.stop();
    await site.stop();
    await display.stop();
  }
  const m = machine();
  const head = `${m.cores ?? os.cpus().length} cores, load average ${started.join(' ')} at the start, ${loadavg().join(' ')} at the end; ` +
    `${opt.rounds} rounds of ${opt.seconds} s a kind, app_version every ${opt.every} ms, ${opt['in-flight']} flood requests out at a time`;
  const text = `${head}\n\n${table(samples)}\n`;
  process.stdout.write(text);
  if (opt.out) fs.writeFileSync(opt.out, JSON.stringify({ date: new Date().toISOString(), machine: m, settings: opt, samples }, null, 1));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
