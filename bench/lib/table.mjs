// The printed table: medians with [min–max] over the repeated runs, the ratios
// against the bare WebKitGTK window and the bare handler (bench/lib/startup-table.mjs),
// and each target with whether it is met.
import { summary } from './stats.mjs';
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
    out.push('');
    out.push('Offline page search: keydown → first frame after #rows was rebuilt (ms)');
    const rows = [['catalog', 'rows', 'saved.json (MB)', 'every row kept', 'fewer rows', 'target', '', 'opening (ms)']];
    for (const [name, k] of Object.entries(res.keys)) {
      const full = summary(k.results.filter((r) => r.rows === k.rows).map((r) => r.ms));
      const narrow = summary(k.results.filter((r) => r.rows !== k.rows).map((r) => r.ms));
      const worst = name === 'worst';
      rows.push([name, k.rows, num(k.file_bytes / 1e6, 2), `${range(full)} (${full.n} keys)`, `${range(narrow)} (${narrow.n} keys)`,
        worst ? '< 16' : '', worst ? verdict(full.n ? full.median < 16 : undefined) : '', num(k.first_render_ms)]);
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
