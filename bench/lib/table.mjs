// The printed table: medians with [min–max] over the repeated runs, the ratios
// against Chromium's app window, and each target with whether it is met.
import { summary, percentile } from './stats.mjs';

const num = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : '—');
const range = (s, d = 0) => (s && Number.isFinite(s.median) ? `${num(s.median, d)} [${num(s.min, d)}–${num(s.max, d)}]` : '—');
const verdict = (ok) => (ok === undefined ? '' : ok ? 'met' : 'MISSED');

function columns(rows) {
  const widths = [];
  for (const r of rows) r.forEach((c, i) => { widths[i] = Math.max(widths[i] ?? 0, String(c).length); });
  return rows.map((r) => r.map((c, i) => String(c).padEnd(widths[i])).join('  ').trimEnd()).join('\n');
}

// Per-call figures of one invoke loop result.
export function invokeFigures(r, loop) {
  if (!r) return undefined;
  const perCall = r.rounds.map((x) => (x.sequentialMs * 1000) / loop.sequential);
  const concurrent = r.rounds.map((x) => x.concurrentMs);
  const hist = Object.entries(r.singleHistogramMs).map(([ms, n]) => [Number(ms), n]).sort((a, b) => a[0] - b[0]);
  const total = hist.reduce((a, [, n]) => a + n, 0);
  let seen = 0;
  let singleP99;
  for (const [ms, n] of hist) {
    seen += n;
    if (singleP99 === undefined && seen >= 0.99 * total) singleP99 = ms;
  }
  return {
    mean_us: summary(perCall),
    batch_us: { ...summary(r.batchMeansUs), p99: percentile(r.batchMeansUs, 99) },
    single_p99_ms: singleP99,
    single_max_ms: hist.length ? hist[hist.length - 1][0] : undefined,
    concurrent_ms: summary(concurrent),
    concurrent_us_per_call: summary(concurrent.map((ms) => (ms * 1000) / loop.concurrent)),
  };
}

function find(benchmarks, re) {
  const key = Object.keys(benchmarks ?? {}).find((k) => re.test(k));
  return key ? benchmarks[key] : undefined;
}

export function renderTable(res) {
  const m = res.machine;
  const out = [];
  out.push(`Velmora bench — ${res.date.slice(0, 16).replace('T', ' ')} UTC`);
  out.push(`machine: ${m.cores} cores (${m.cpu}), ${m.memory_gb} GB; load average ${m.loadavg_start.join(' ')} at start, ` +
    `${(m.loadavg_end ?? []).join(' ')} at end`);
  out.push(`WebKitGTK ${m.webkitgtk}; ${m.chromium}; Xvfb + openbox, store on 127.0.0.1`);
  out.push('every figure: median [min–max] over the runs; ratio = Velmora / Chromium (medians)');

  const st = res.startup;
  if (st) {
    const v = st.velmora;
    const c = st.chromium;
    const f = st.floor;
    const ws = v && c ? v.workspace_ms.median / c.workspace_ms.median : NaN;
    const pss = v && c ? v.pss_mb.median / c.pss_mb.median : NaN;
    out.push('');
    out.push(`Start-up and memory (${res.settings.runs} runs each, alternating; PSS ${res.settings.settle_ms / 1000} s after the workspace loaded)`);
    out.push(columns([
      ['', 'Velmora', 'Chromium --app', 'ratio', 'target', '', 'bare WebKitGTK'],
      ['exec → local page loaded (ms)', range(v?.first_load_ms), '—', '', '', '', '—'],
      ['exec → workspace loaded (ms)', range(v?.workspace_ms), range(c?.workspace_ms), num(ws, 2), '≤ 0.70',
        verdict(Number.isFinite(ws) ? ws <= 0.7 : undefined), range(f?.workspace_ms)],
      ['PSS, all processes (MB)', range(v?.pss_mb), range(c?.pss_mb), num(pss, 2), '≤ 0.50',
        verdict(Number.isFinite(pss) ? pss <= 0.5 : undefined), range(f?.pss_mb)],
    ]));
    const procs = (p) => (p ?? []).map((x) => `${x.comm} ${num(x.kb / 1024)}`).join(', ');
    if (v) out.push(`  Velmora's processes (median run, MB): ${procs(v.processes)}`);
    if (c) out.push(`  Chromium's processes (median run, MB): ${procs(c.processes)}`);
    if (f) out.push(`  bare WebKitGTK's processes (median run, MB): ${procs(f.processes)}`);
  }

  if (res.variants?.length) {
    out.push('');
    out.push(`Renderer and cache settings (${res.settings.variant_runs} runs each; the last four need code, so the floor program only)`);
    const rows = [['program', 'setting', 'exec → workspace (ms)', 'PSS (MB)', 'web process PSS (MB)']];
    for (const x of res.variants) {
      rows.push([x.program === 'floor' ? 'bare WebKitGTK' : 'Velmora', x.variant, range(x.workspace_ms), range(x.pss_mb),
        num(x.pss_by_process_mb.WebKitWebProces)]);
    }
    out.push(columns(rows));
  }

  if (res.invoke) {
    const loop = res.invoke.loop;
    const v = invokeFigures(res.invoke.velmora, loop);
    const f = invokeFigures(res.invoke.floor, loop);
    res.invoke.figures = { velmora: v, floor: f };
    out.push('');
    out.push(`Invoke app_version from the workspace page (${loop.rounds} rounds of ${loop.sequential} sequential calls, ` +
      `timed in batches of ${loop.batch}: the page's clock has 1 ms steps)`);
    out.push(columns([
      ['', 'Velmora', 'bare main-world handler', 'target', ''],
      ['sequential, mean per call (µs)', range(v?.mean_us), range(f?.mean_us), '< 200', verdict(v ? v.mean_us.median < 200 : undefined)],
      ['  per-call mean of a batch: median / p99 (µs)', v ? `${num(v.batch_us.median)} / ${num(v.batch_us.p99)}` : '—',
        f ? `${num(f.batch_us.median)} / ${num(f.batch_us.p99)}` : '—', '', ''],
      ['  single call, p99 / max (ms, 1 ms clock)', v ? `${num(v.single_p99_ms)} / ${num(v.single_max_ms)}` : '—',
        f ? `${num(f.single_p99_ms)} / ${num(f.single_max_ms)}` : '—', '', ''],
      [`${loop.concurrent} concurrent, all answered (ms)`, range(v?.concurrent_ms, 1), range(f?.concurrent_ms, 1), '', ''],
      ['  per call (µs)', range(v?.concurrent_us_per_call), range(f?.concurrent_us_per_call), '', ''],
    ]));
  }

  const cat = res.core?.catalog_save;
  if (cat?.benchmarks) {
    const b = cat.benchmarks;
    const sw = find(b, /^save_vs_raw\/worst/);
    const sty = find(b, /^save_vs_raw\/typical/);
    const rw = find(b, /^read_vs_raw\/worst_records/);
    const rwj = find(b, /^read_vs_raw\/worst_json/);
    const rt = find(b, /^read_vs_raw\/typical_records/);
    const rtj = find(b, /^read_vs_raw\/typical_json/);
    out.push('');
    out.push(`Saved catalog (bench_catalog_save, ${res.settings.core_repetitions ?? ''} repetitions; worst case ${num(sw?.file_MB?.median, 1)} MB, typical ${num(sty?.file_MB?.median, 2)} MB)`);
    out.push(columns([
      ['', 'store (ms)', 'raw I/O of the same bytes (ms)', 'ratio', 'target', ''],
      ['save, worst case', range(sw?.save_ms, 1), range(sw?.raw_io_ms, 1), range(sw?.ratio, 2), '≤ 2', verdict(sw ? sw.ratio.median <= 2 : undefined)],
      ['save, typical', range(sty?.save_ms, 2), range(sty?.raw_io_ms, 2), range(sty?.ratio, 2), '', ''],
      ['read, worst case (records)', range(rw?.read_ms, 1), range(rw?.raw_read_ms, 1), range(rw?.ratio, 1), '', ''],
      ['read, worst case (as the page gets it)', range(rwj?.read_ms, 1), range(rwj?.raw_read_ms, 1), range(rwj?.ratio, 1), '', ''],
      ['read, typical (records)', range(rt?.read_ms, 2), range(rt?.raw_read_ms, 3), range(rt?.ratio, 1), '', ''],
      ['read, typical (as the page gets it)', range(rtj?.read_ms, 2), range(rtj?.raw_read_ms, 3), range(rtj?.ratio, 1), '', ''],
    ]));
    for (const n of cat.notes ?? []) out.push(`  ${n}`);
  }

  if (res.keys) {
    const k = res.keys;
    const full = k.results.filter((r) => r.rows === k.rows).map((r) => r.ms);
    const narrow = k.results.filter((r) => r.rows !== k.rows).map((r) => r.ms);
    const all = summary(full);
    out.push('');
    out.push(`Offline page search at the worst case (${k.rows} rows, saved.json ${num(k.file_bytes / 1e6, 1)} MB): keydown → first frame after the rebuild`);
    out.push(columns([
      ['', 'ms', 'target', ''],
      [`every row kept (${full.length} keys)`, range(all, 1), '< 16', verdict(full.length ? all.median < 16 : undefined)],
      [`narrowed to a few rows or back (${narrow.length} keys)`, range(summary(narrow), 1), '', ''],
      ['opening the page until rows show (ms, WebDriver-polled)', num(k.first_render_ms), '', ''],
    ]));
  }

  for (const [name, r] of Object.entries(res.core ?? {})) {
    if (name === 'catalog_save') continue;
    out.push('');
    if (r.error) {
      out.push(`bench_${name}: failed: ${r.error}`);
      continue;
    }
    out.push(`bench_${name} (${res.settings.core_repetitions ?? ''} repetitions)`);
    const rows = [['benchmark', 'time', 'unit']];
    for (const [run, b] of Object.entries(r.benchmarks)) rows.push([run, range(b.real_time, 2), b.time_unit]);
    out.push(columns(rows));
  }
  return out.join('\n');
}
