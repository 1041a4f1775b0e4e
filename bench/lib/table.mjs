// The printed table: medians with [min–max] over the repeated runs, the ratios
// against Chromium's app window, and each target with whether it is met.
import { summary, percentile } from './stats.mjs';

const num = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : '—');
export const range = (s, d = 0) => (s && Number.isFinite(s.median) ? `${num(s.median, d)} [${num(s.min, d)}–${num(s.max, d)}]` : '—');
const verdict = (ok) => (ok === undefined ? '' : ok ? 'met' : 'MISSED');

export function columns(rows) {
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
    const n = st.velmora_dmabuf;
    const c = st.chromium;
    const f = st.floor;
    const ratio = (x, key) => (x && c ? x[key].median / c[key].median : NaN);
    const cell = (x, key) => { const r = ratio(x, key); return Number.isFinite(r) ? num(r, 2) : '—'; };
    const met = (x, key, limit) => { const r = ratio(x, key); return Number.isFinite(r) ? verdict(r <= limit) : ''; };
    out.push('');
    out.push(`Start-up and memory (${res.settings.runs} runs each, alternating; memory ${res.settings.settle_ms / 1000} s after the workspace loaded)`);
    out.push('  Velmora*: the same build with WEBKIT_DISABLE_DMABUF_RENDERER=0, i.e. with WebKit\'s DMABUF renderer, which the program turns off');
    out.push('  † bench/floor: one window and web view, nothing else, with the DMABUF renderer off as the program has it');
    out.push('  PSS and USS move with whatever else on the machine maps the same libraries; "alone" counts each file page once, in full');
    out.push(columns([
      ['', 'Velmora', 'Velmora*', 'Chromium --app', 'bare WebKitGTK†', 'ratio', 'ratio*', 'target', '', ''],
      ['exec → local page loaded (ms)', range(v?.first_load_ms), range(n?.first_load_ms), '—', '—', '', '', '', '', ''],
      ['exec → workspace loaded (ms)', range(v?.workspace_ms), range(n?.workspace_ms), range(c?.workspace_ms), range(f?.workspace_ms),
        cell(v, 'workspace_ms'), cell(n, 'workspace_ms'), '≤ 0.70', met(v, 'workspace_ms', 0.7), met(n, 'workspace_ms', 0.7)],
      ['PSS, all processes (MB)', range(v?.pss_mb), range(n?.pss_mb), range(c?.pss_mb), range(f?.pss_mb),
        cell(v, 'pss_mb'), cell(n, 'pss_mb'), '≤ 0.50', met(v, 'pss_mb', 0.5), met(n, 'pss_mb', 0.5)],
      ['  private to the program (USS, MB)', range(v?.uss_mb), range(n?.uss_mb), range(c?.uss_mb), range(f?.uss_mb),
        cell(v, 'uss_mb'), cell(n, 'uss_mb'), '', '', ''],
      ['memory if run alone (MB)', range(v?.alone_mb), range(n?.alone_mb), range(c?.alone_mb), range(f?.alone_mb),
        cell(v, 'alone_mb'), cell(n, 'alone_mb'), '≤ 0.50', met(v, 'alone_mb', 0.5), met(n, 'alone_mb', 0.5)],
      ['CPU when idle after the load (% of a core)', range(v?.idle_cpu_percent), range(n?.idle_cpu_percent),
        range(c?.idle_cpu_percent), range(f?.idle_cpu_percent), '', '', '', '', ''],
    ]));
    const procs = (p) => (p ?? []).map((x) => `${x.comm} ${num(x.kb / 1024)}`).join(', ');
    if (v) out.push(`  Velmora's processes, PSS (median run, MB): ${procs(v.processes)}`);
    if (n) out.push(`  Velmora*'s processes: ${procs(n.processes)}`);
    if (c) out.push(`  Chromium's processes: ${procs(c.processes)}`);
    if (f) out.push(`  bare WebKitGTK's processes: ${procs(f.processes)}`);
  }

  if (res.variants?.length) {
    out.push('');
    out.push(`Renderer and cache settings (${res.settings.variant_runs} runs each; settings made through the API need code, so the floor program only)`);
    const rows = [['program', 'setting', 'exec → workspace (ms)', 'PSS (MB)', 'USS (MB)', 'alone (MB)', 'web process PSS (MB)', 'idle CPU (%)']];
    for (const x of res.variants) {
      rows.push([x.program === 'floor' ? 'bare WebKitGTK' : 'Velmora', x.variant, range(x.workspace_ms), range(x.pss_mb),
        range(x.uss_mb), range(x.alone_mb), num(x.pss_by_process_mb.WebKitWebProces), range(x.idle_cpu_percent)]);
    }
    out.push(columns(rows));
  }

  if (res.invoke) {
    const loop = res.invoke.loop;
    const v = invokeFigures(res.invoke.velmora, loop);
    const fd = invokeFigures(res.invoke.floor_driven, loop);
    const f = invokeFigures(res.invoke.floor, loop);
    res.invoke.figures = { velmora: v, floor_driven: fd, floor: f };
    const both = (x, g) => (x ? g(x) : '—');
    out.push('');
    out.push(`Invoke app_version from the workspace page (${loop.rounds} rounds of ${loop.sequential} sequential calls, ` +
      `timed in batches of ${loop.batch}: the page's clock has 1 ms steps)`);
    out.push('  bare handler: a main-world handler that answers at once (bench/floor), under WebDriver as the program is, and without');
    out.push(columns([
      ['', 'Velmora', 'bare handler, WebDriver', 'bare handler', 'target', ''],
      ['sequential, mean per call (µs)', range(v?.mean_us), range(fd?.mean_us), range(f?.mean_us), '< 200',
        verdict(v ? v.mean_us.median < 200 : undefined)],
      ['  per-call mean of a batch: median / p99 (µs)', ...[v, fd, f].map((x) => both(x, (y) => `${num(y.batch_us.median)} / ${num(y.batch_us.p99)}`)), '', ''],
      ['  single call, p99 / max (ms, 1 ms clock)', ...[v, fd, f].map((x) => both(x, (y) => `${num(y.single_p99_ms)} / ${num(y.single_max_ms)}`)), '', ''],
      [`${loop.concurrent} concurrent, all answered (ms)`, ...[v, fd, f].map((x) => range(x?.concurrent_ms, 1)), '', ''],
      ['  per call (µs)', ...[v, fd, f].map((x) => range(x?.concurrent_us_per_call)), '', ''],
    ]));
  }

  const cat = res.core?.catalog_save;
  if (cat?.benchmarks) {
    const b = cat.benchmarks;
    const sw = find(b, /^save_vs_raw\/worst/);
    const sty = find(b, /^save_vs_raw\/typical/);
    const rwj = find(b, /^read_vs_raw\/worst_json/);
    const rtj = find(b, /^read_vs_raw\/typical_json/);
    out.push('');
    out.push(`Saved catalog (bench_catalog_save, ${res.settings.core_repetitions ?? ''} repetitions; worst case ${num(sw?.file_MB?.median, 1)} MB, typical ${num(sty?.file_MB?.median, 2)} MB)`);
    out.push(columns([
      ['', 'store (ms)', 'raw I/O of the same bytes (ms)', 'ratio', 'target', ''],
      ['save, worst case', range(sw?.save_ms, 1), range(sw?.raw_io_ms, 1), range(sw?.ratio, 2), '≤ 2', verdict(sw ? sw.ratio.median <= 2 : undefined)],
      ['save, typical', range(sty?.save_ms, 2), range(sty?.raw_io_ms, 2), range(sty?.ratio, 2), '', ''],
      ['read, worst case (as the page gets it)', range(rwj?.read_ms, 1), range(rwj?.raw_read_ms, 1), range(rwj?.ratio, 1), '', ''],
      ['read, typical (as the page gets it)', range(rtj?.read_ms, 2), range(rtj?.raw_read_ms, 3), range(rtj?.ratio, 1), '', ''],
    ]));
    for (const n of cat.notes ?? []) out.push(`  ${n}`);
  }

  if (res.page) {
    const pg = res.page;
    const pages = ['before', 'after'].filter((p) => Object.values(pg.cases).some((c) => c[p]));
    const labels = { before: pg.before ? `before (${pg.before})` : 'before', after: 'after (as built)' };
    out.push('');
    out.push(`Offline page (${pg.runs} runs of each, the pages alternating; the same program, only the page files differ)`);
    out.push('  keystroke: keydown in #q → end of the first frame showing the new table, over a typed 8-key part number');
    out.push('  first paint: cached_products resolved in the page → end of the first frame showing rows');
    out.push('  scrolling: 60 frames of 150 px from the top, then 30 jumps across the table; a frame from its scroll event to its end');
    const rows = [['catalog', 'figure', ...pages.map((p) => labels[p]), 'target', '']];
    const names = { ascii: 'worst case, ASCII', japanese: 'worst case, Japanese', typical: 'typical', empty: 'nothing saved' };
    for (const [name, byPage] of Object.entries(pg.cases)) {
      const runsOf = (p) => byPage[p] ?? [];
      const rowCount = runsOf(pages[0])[0]?.rows ?? 0;
      const mb = (p, key) => summary(runsOf(p).map((r) => r.memory[key] / 1024));
      const title = `${names[name] ?? name}, ${rowCount} rows`;
      const keys = (p) => runsOf(p).flatMap((r) => r.keys);
      const p95 = (p, key = 'ms') => percentile(keys(p).map((k) => k[key]), 95);
      const keyFigures = (p) => `${num(p95(p), 1)} / ${num(percentile(keys(p).map((k) => k.ms), 50), 1)} / ${num(Math.max(...keys(p).map((k) => k.ms)), 1)}`;
      if (name === 'empty') {
        rows.push([title, 'web process PSS / private (MB)', ...pages.map((p) => `${num(mb(p, 'pss_kb').median)} / ${num(mb(p, 'uss_kb').median)}`), '', '']);
        if (keys(pages[0]).length > 0) {
          rows.push(['  the engine alone: a page echoing the field', `keystroke p95 / p50 / max (ms, ${keys(pages[0]).length} keys)`,
            ...pages.map(keyFigures), '', '']);
        }
        continue;
      }
      const keyLimit = rowCount > 1200 ? 16 : 8;
      const after = pages.includes('after') ? p95('after') : NaN;
      rows.push([title, `keystroke p95 / p50 / max (ms, ${keys(pages[0]).length} keys)`,
        ...pages.map(keyFigures),
        `≤ ${keyLimit}`, verdict(Number.isFinite(after) ? after <= keyLimit : undefined)]);
      rows.push(['', '  of it in script before the frame / the frame itself, p95 (ms)',
        ...pages.map((p) => `${num(p95(p, 'script_ms'), 1)} / ${num(p95(p, 'render_ms'), 1)}`), '', '']);
      const wrong = (p) => keys(p).filter((k) => !k.right).length;
      if (pages.some((p) => wrong(p) > 0)) rows.push(['', '  frames showing another table', ...pages.map((p) => String(wrong(p))), '', '']);
      const paint = (p) => summary(runsOf(p).map((r) => r.open.first_paint_ms));
      const paintAfter = pages.includes('after') ? paint('after').median : NaN;
      rows.push(['', 'first paint (ms)', ...pages.map((p) => range(paint(p))), rowCount > 1200 ? '≤ 150' : '',
        rowCount > 1200 ? verdict(Number.isFinite(paintAfter) ? paintAfter <= 150 : undefined) : '']);
      const frames = (p) => runsOf(p).flatMap((r) => r.scroll?.frames ?? []);
      const longest = (p) => Math.max(...frames(p).map((f) => f.work));
      rows.push(['', 'scrolling: longest frame / p95 (ms)', ...pages.map((p) => `${num(longest(p), 1)} / ${num(percentile(frames(p).map((f) => f.work), 95), 1)}`),
        '≤ 16', verdict(pages.includes('after') ? longest('after') <= 16 : undefined)]);
      rows.push(['', '  longest time between two frames (ms)', ...pages.map((p) => num(Math.max(...frames(p).map((f) => f.interval ?? 0)), 1)), '', '']);
      rows.push(['', 'web process PSS / private, table shown (MB)', ...pages.map((p) => `${num(mb(p, 'pss_kb').median)} / ${num(mb(p, 'uss_kb').median)}`), '', '']);
    }
    out.push(columns(rows));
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
