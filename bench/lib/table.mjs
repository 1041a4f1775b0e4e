// The printed table: medians with [min–max] over the repeated runs, the ratios
// against the bare WebKitGTK window and the bare handler (bench/lib/startup-table.mjs),
// and each target with whether it is met.
import { summary, percentile } from './stats.mjs';
import { num, range, verdict, columns } from './format.mjs';
import { startupSection, invokeSection } from './startup-table.mjs';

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
  out.push('every figure: median [min–max] over the runs; ratios of medians');

  out.push(...startupSection(res));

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

  out.push(...invokeSection(res));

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
      const floorKeys = (p) => runsOf(p).flatMap((r) => r.floors?.keys ?? []);
      const p95 = (p, key = 'ms') => percentile(keys(p).map((k) => k[key]), 95);
      const figures = (list) => `${num(percentile(list.map((k) => k.ms), 95), 1)} / ${num(percentile(list.map((k) => k.ms), 50), 1)} / ${num(Math.max(...list.map((k) => k.ms)), 1)}`;
      const keyFigures = (p) => figures(keys(p));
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
      if (pages.some((p) => floorKeys(p).length > 0)) {
        rows.push(['', '  the engine alone: the same keys, each repainting the table in view',
          ...pages.map((p) => figures(floorKeys(p))), '', '']);
      }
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
      const floorFrames = (p) => runsOf(p).flatMap((r) => r.floors?.scroll?.frames ?? []);
      if (pages.some((p) => floorFrames(p).length > 0)) {
        const rowsLaid = runsOf(pages[0])[0]?.floors?.rows ?? '';
        rows.push(['', `  the engine alone: the same frames over ${rowsLaid} rows laid out once`,
          ...pages.map((p) => `${num(Math.max(...floorFrames(p).map((f) => f.work)), 1)} / ${num(percentile(floorFrames(p).map((f) => f.work), 95), 1)}`), '', '']);
      }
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
