// The start-up, memory and invoke parts of the printed table: every program as
// the screen showed it and as its memory stood, each against the bare WebKitGTK
// window (the floor of what the engine allows here); the invoke round trip
// against a bare handler that answers at once.
import { summary, percentile, median } from './stats.mjs';
import { num, range, verdict, columns } from './format.mjs';

// A start is counted as stalled when it came more than this late against the
// median of its program.
const STALL_MS = 300;

function stalls(runs, key) {
  const xs = (runs ?? []).map((r) => r[key]).filter(Number.isFinite);
  if (!xs.length) return undefined;
  const m = median(xs);
  return xs.filter((x) => x > m + STALL_MS).length;
}

export function startupSection(res) {
  const st = res.startup;
  if (!st) return [];
  const programs = [
    ['velmora', 'Velmora'], ['velmora_before', 'Velmora before'], ['velmora_unconfined', 'Velmora°'],
    ['velmora_lang', `Velmora ${(res.lang ?? '').split(/[._]/)[0]}`],
    ['velmora_before_lang', `before ${(res.lang ?? '').split(/[._]/)[0]}`], ['velmora_dmabuf', 'Velmora*'],
    ['chromium', 'Chromium --app'], ['floor', 'bare WebKitGTK†'],
  ].filter(([k]) => st[k]);
  const f = st.floor;
  const ratio = (x, key) => (x && f ? x[key]?.median / f[key]?.median : NaN);
  const r2 = (x, key) => num(ratio(x, key), 2);
  const met = (key, limit) => (Number.isFinite(ratio(st.velmora, key)) ? verdict(ratio(st.velmora, key) <= limit) : '');
  const before = st.velmora_before;
  const head = ['', ...programs.map(([, name]) => name), 'Velmora/bare', ...(before ? ['before/bare'] : []), 'target', ''];
  const row = (label, key, d, target, limit) => [label, ...programs.map(([k]) => range(st[k][key], d)),
    f ? r2(st.velmora, key) : '', ...(before ? [f ? r2(before, key) : ''] : []), target ?? '',
    limit ? met(key, limit) : ''];
  const out = [];
  out.push('');
  out.push(`Start-up and memory (${res.settings.runs} runs each, alternating; memory ${res.settings.settle_ms / 1000} s after the workspace loaded)`);
  out.push('  on screen: bench/observer grabs a 16-pixel column of the screen every 3 ms; first content is the first grab that');
  out.push('    differs from the empty screen, the workspace painted the first with the store\'s header colour');
  out.push('  † bench/floor: one window and web view, nothing else, with the DMABUF renderer off as the program has it');
  if (st.velmora_unconfined) out.push('  Velmora°: the same build with the page\'s process out of its sandbox (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)');
  if (st.velmora_dmabuf) out.push('  Velmora*: the same build with WebKit\'s DMABUF renderer, which the program turns off');
  if (before) out.push(`  Velmora before: the program built from ${res.before_revision ?? 'the earlier revision'}`);
  if (st.velmora_lang) out.push(`  Velmora ${res.lang.split(/[._]/)[0]}, before ${res.lang.split(/[._]/)[0]}: the same programs under LANG=${res.lang}`);
  out.push('  distinct pages: each physical page of the processes once (/proc/PID/pagemap); PSS and USS move with whatever');
  out.push('    else on the machine maps the same libraries; "alone" counts each file page once, in full');
  out.push(columns([
    head,
    row('exec → first content on screen (ms)', 'first_content_ms', 0, '≤ 1.05', 1.05),
    row('exec → workspace painted on screen (ms)', 'painted_ms', 0, '≤ 1.05', 1.05),
    row('  exec → local page loaded (trace, ms)', 'first_load_ms', 0),
    row('  exec → workspace loaded (trace‡, ms)', 'workspace_ms', 0),
    row('distinct physical pages (MB)', 'distinct_mb', 0, '≤ 1.03', 1.03),
    row('PSS, all processes (MB)', 'pss_mb', 0),
    row('  private to the program (USS, MB)', 'uss_mb', 0),
    row('memory if run alone (MB)', 'alone_mb', 0),
    row('CPU when idle after the load (% of a core)', 'idle_cpu_percent', 0),
    ['starts > 300 ms behind the median (painted)', ...programs.map(([k]) => num(stalls(st[k].runs, 'painted_ms'))),
      '', ...(before ? [''] : []), '', ''],
  ]));
  out.push('  ‡ the program\'s and the floor\'s load-finished trace; Chromium\'s own loadEventEnd, which comes before its paint');
  const own = (x) => (x && f ? x.distinct_mb.median - f.distinct_mb.median : NaN);
  if (f && Number.isFinite(own(st.velmora))) {
    out.push(`  the program's own share of distinct pages: ${num(own(st.velmora), 1)} MB` +
      (before ? ` (before: ${num(own(before), 1)} MB)` : '') + '; target ≤ 7 MB');
  }
  const procs = (p) => (p ?? []).map((x) => `${x.comm} ${num(x.kb / 1024)}`).join(', ');
  for (const [k, name] of programs) out.push(`  ${name}'s processes, PSS (median run, MB): ${procs(st[k].processes)}`);
  const o = st.floor?.observer ?? st.velmora?.observer;
  if (o) {
    out.push(`  observer: a grab every ${num(o.every_ms.median, 1)} ms, ${num(o.grab_mean_us.median)} µs each ` +
      `(longest ${num(o.grab_max_us.max / 1000, 1)} ms), ${num(o.cpu_percent.median, 1)} % of a core`);
  }
  if (res.observer) {
    out.push(`  the floor's load trace with the observer watching ${range(res.observer.watched_ms)} ms, ` +
      `without ${range(res.observer.alone_ms)} ms`);
  }
  return out;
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

export function invokeSection(res) {
  if (!res.invoke) return [];
  const loop = res.invoke.loop;
  const kinds = [
    ['velmora', 'Velmora'], ['velmora_before', 'Velmora before'], ['floor_driven', 'bare handler, WebDriver'],
    ['floor', 'bare handler'], ['floor_world', 'bare handler, private world'],
  ].filter(([k]) => res.invoke[k]);
  const fig = Object.fromEntries(kinds.map(([k]) => [k, invokeFigures(res.invoke[k], loop)]));
  res.invoke.figures = fig;
  const ref = fig.floor_driven;
  const ratio = (x, key) => (x && ref ? x[key].median / ref[key].median : NaN);
  const both = (x, g) => (x ? g(x) : '—');
  const hasBefore = !!fig.velmora_before;
  const ratios = (key) => [num(ratio(fig.velmora, key), 2), ...(hasBefore ? [num(ratio(fig.velmora_before, key), 2)] : [])];
  const met = (key, limit) => (Number.isFinite(ratio(fig.velmora, key)) ? verdict(ratio(fig.velmora, key) <= limit) : '');
  const out = [];
  out.push('');
  out.push(`Invoke app_version from the workspace page (${res.invoke.runs ?? 1} starts × ${loop.rounds} rounds of ${loop.sequential} sequential calls, ` +
    `timed in batches of ${loop.batch}: the page's clock has 1 ms steps)`);
  out.push('  bare handler: a handler that answers at once (bench/floor), under WebDriver as the program is, without, and in a');
  out.push('  private script world as the program\'s; ratio: ÷ the bare handler under WebDriver');
  out.push(columns([
    ['', ...kinds.map(([, n]) => n), 'Velmora/bare', ...(hasBefore ? ['before/bare'] : []), 'target', ''],
    ['sequential, mean per call (µs)', ...kinds.map(([k]) => range(fig[k].mean_us)), ...ratios('mean_us'), '≤ 1.05',
      met('mean_us', 1.05)],
    ['  per-call mean of a batch: median / p99 (µs)',
      ...kinds.map(([k]) => both(fig[k], (y) => `${num(y.batch_us.median)} / ${num(y.batch_us.p99)}`)),
      '', ...(hasBefore ? [''] : []), '', ''],
    ['  single call, p99 / max (ms, 1 ms clock)',
      ...kinds.map(([k]) => both(fig[k], (y) => `${num(y.single_p99_ms)} / ${num(y.single_max_ms)}`)),
      '', ...(hasBefore ? [''] : []), '', ''],
    [`${loop.concurrent} concurrent, all answered (ms)`, ...kinds.map(([k]) => range(fig[k].concurrent_ms, 1)),
      ...ratios('concurrent_ms'), '≤ 1.2', met('concurrent_ms', 1.2)],
  ]));
  return out;
}
