// bench/run --displays: the program's start-up and memory on X11 (Xvfb +
// openbox) and on Wayland (headless sway), side by side in one run, each
// round starting every program once on each display in a rotating order, with
// the bare WebKitGTK window on both as the engine's own floor. Prints the
// table and writes every sample as JSON.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { execFileSync } from 'node:child_process';
import { startDisplay } from '../../tests/e2e/lib/display.mjs';
import { startCompositor, waylandUnavailable } from '../../tests/e2e/lib/wayland.mjs';
import { startSite } from '../../tests/e2e/lib/site.mjs';
import { Home } from '../../tests/e2e/lib/home.mjs';
import { startBus } from './bus.mjs';
import { report } from './report.mjs';
import { machine, loadavg } from './machine.mjs';
import { runVelmora, runFloor } from './programs.mjs';
import { summary } from './stats.mjs';
import { columns, range } from './format.mjs';

const { values: opt } = parseArgs({
  options: {
    app: { type: 'string' },
    floor: { type: 'string' },
    cert: { type: 'string' },
    port: { type: 'string' },
    out: { type: 'string' },
    runs: { type: 'string', default: '10' },
    settle: { type: 'string', default: '3000' },
  },
});

const runs = Number(opt.runs);
const settleMs = Number(opt.settle);
const certFile = path.resolve(opt.cert);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-bench-displays-'));
const log = (...a) => console.error('bench:', ...a);

function renderTable(res) {
  const m = res.machine;
  const rows = [['program', 'display', 'local page ms', 'workspace ms', 'PSS MB', 'USS MB', 'alone MB', 'idle CPU %']];
  for (const [key, r] of Object.entries(res.startup)) {
    const [program, display] = key.split('|');
    rows.push([program, display, range(r.first_load_ms), range(r.workspace_ms), range(r.pss_mb), range(r.uss_mb),
      range(r.alone_mb), range(r.idle_cpu_percent, 1)]);
  }
  return [
    `Velmora on X11 and Wayland — ${res.date.slice(0, 16).replace('T', ' ')} UTC`,
    `machine: ${m.cores} cores (${m.cpu}), ${m.memory_gb} GB; load average ${m.loadavg_start.join(' ')} at start, ` +
      `${(m.loadavg_end ?? []).join(' ')} at end`,
    `WebKitGTK ${m.webkitgtk}; X11: Xvfb + openbox; Wayland: sway ${res.sway ?? '?'} headless (pixman); store on 127.0.0.1`,
    `every figure: median [min–max] over ${res.settings.runs} runs; each start timed from just before the exec`,
    '',
    columns(rows),
  ].join('\n');
}

function swayVersion() {
  try {
    return /sway version (\S+)/.exec(execFileSync('sway', ['--version'], { encoding: 'utf8' }))?.[1];
  } catch {
    return undefined;
  }
}

const results = { date: new Date().toISOString(), machine: machine(), sway: swayVersion(),
  settings: { runs, settle_ms: settleMs } };

async function main() {
  const why = waylandUnavailable({ needInject: false });
  if (why) throw new Error(`cannot measure on Wayland: ${why}`);
  const x11 = await startDisplay(path.join(work, 'x11'));
  const sway = await startCompositor(path.join(work, 'wayland'));
  const site = await startSite({ port: Number(opt.port), certDir: path.dirname(certFile), dir: work, extras: false });
  const { bus, address } = await startBus(work);
  let homes = 0;
  const fresh = () => new Home(path.join(work, `h${++homes}`));
  const envOf = (display, home) => ({ ...home.env(display.env), DBUS_SESSION_BUS_ADDRESS: address,
    // The floor follows the program's choice of renderer.
    WEBKIT_DISABLE_DMABUF_RENDERER: '1' });
  try {
    const displays = { x11, wayland: sway };
    const kinds = [];
    for (const name of Object.keys(displays)) {
      kinds.push([`velmora|${name}`, () => {
        const home = fresh();
        return runVelmora({ app: opt.app, env: envOf(displays[name], home), site: site.url, settleMs,
          logBase: path.join(home.root, 'vlm-desktop') });
      }]);
      if (opt.floor && fs.existsSync(opt.floor)) {
        kinds.push([`floor|${name}`, () => {
          const home = fresh();
          return runFloor({ floor: opt.floor, env: envOf(displays[name], home), site: site.url, settleMs,
            args: ['--cert', certFile], logBase: path.join(home.root, 'vlm-floor') });
        }]);
      }
    }
    const samples = Object.fromEntries(kinds.map(([k]) => [k, []]));
    for (let round = -1; round < runs; round++) {
      const order = kinds.map((_, k) => kinds[(k + Math.max(round, 0)) % kinds.length]);
      for (const [key, runOne] of order) {
        const r = await runOne();
        if (round >= 0) samples[key].push(r);
        log(`${round < 0 ? 'warm-up' : `${round + 1}/${runs}`} ${key}: workspace ${r.workspace_ms.toFixed(0)} ms, ` +
          `PSS ${(r.pss_kb / 1024).toFixed(0)} MB`);
      }
    }
    results.startup = {};
    for (const [key, s] of Object.entries(samples)) {
      results.startup[key] = {
        first_load_ms: s[0]?.first_load_ms !== undefined ? summary(s.map((r) => r.first_load_ms)) : undefined,
        workspace_ms: summary(s.map((r) => r.workspace_ms)),
        pss_mb: summary(s.map((r) => r.pss_kb / 1024)),
        uss_mb: summary(s.map((r) => r.uss_kb / 1024)),
        alone_mb: summary(s.map((r) => r.alone_kb / 1024)),
        idle_cpu_percent: summary(s.map((r) => r.idle_cpu_percent)),
        processes: s[Math.floor(s.length / 2)]?.processes,
        runs: s.map(({ processes, ...rest }) => rest),
      };
    }
  } finally {
    await bus.stop();
    await site.stop();
    await sway.stop();
    await x11.stop();
  }
  results.machine.loadavg_end = loadavg();
  report(results, renderTable(results), opt.out);
}

try {
  await main();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
