// The Google Benchmark programs of the core (bench/*.cpp -> bench_<name>), each
// run with repetitions; every counter and the time are summarised over them.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { summary } from './stats.mjs';

function run(file, args) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: 600000, maxBuffer: 64 << 20 }, (err, stdout, stderr) =>
      resolve({ err, stdout, stderr }));
  });
}

export async function runCoreBenchmarks({ dir, repetitions = 5 }) {
  const out = {};
  if (!dir || !fs.existsSync(dir)) return out;
  const programs = fs.readdirSync(dir).filter((f) => f.startsWith('bench_')).sort()
    .map((f) => path.join(dir, f)).filter((f) => fs.statSync(f).isFile() && (fs.statSync(f).mode & 0o111));
  for (const program of programs) {
    const name = path.basename(program).replace(/^bench_/, '');
    const json = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vlm-gbench-')), 'out.json');
    console.error(`bench: ${path.basename(program)}`);
    const r = await run(program, [`--benchmark_repetitions=${repetitions}`, `--benchmark_out=${json}`,
      '--benchmark_out_format=json']);
    if (r.err || !fs.existsSync(json)) {
      out[name] = { error: (r.err?.message ?? 'no output') + ' ' + r.stderr.slice(-1000) };
      continue;
    }
    const data = JSON.parse(fs.readFileSync(json, 'utf8'));
    fs.rmSync(path.dirname(json), { recursive: true, force: true });
    const groups = {};
    for (const b of data.benchmarks) {
      if (b.run_type !== 'iteration') continue;
      const g = (groups[b.run_name] ||= { time_unit: b.time_unit, values: {} });
      for (const [k, v] of Object.entries(b)) {
        if (typeof v !== 'number' || ['repetitions', 'repetition_index', 'threads', 'family_index',
          'per_family_instance_index', 'iterations'].includes(k)) continue;
        (g.values[k] ||= []).push(v);
      }
    }
    out[name] = {
      // What a program prints before its table (bench_catalog_save: the first save's peak).
      notes: r.stdout.split('\n').slice(0, Math.max(0, r.stdout.split('\n').findIndex((l) => /^-{5,}/.test(l))))
        .filter((l) => l.trim() !== ''),
      benchmarks: Object.fromEntries(Object.entries(groups).map(([run, g]) => [run, {
        time_unit: g.time_unit,
        ...Object.fromEntries(Object.entries(g.values).map(([k, v]) => [k, summary(v)])),
      }])),
    };
  }
  return out;
}
