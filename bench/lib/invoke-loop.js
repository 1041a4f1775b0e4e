// Body of an async function run in a site page with `args`:
// {via: 'velmora' | 'floor' | 'floor-record', command, sequential, batch, concurrent,
// rounds, warmup}; 'floor-record' posts a record {cmd, url, args} instead of text.
// performance.now() is coarsened to 1 ms in WebKit, so single calls are timed
// only to the ms (a histogram), and per-call figures come from batches.
const calls = {
  velmora: () => window.__velmoraShell.invoke(args.command),
  floor: () => window.webkit.messageHandlers.floor.postMessage(args.command),
  'floor-record': () => window.webkit.messageHandlers.floor.postMessage({ cmd: args.command, url: location.href, args: '{}' }),
};
const call = calls[args.via];
const first = await call();
for (let i = 0; i < args.warmup; i++) await call();
const out = { answer: first, rounds: [], batchMeansUs: [], singleHistogramMs: {} };
for (let r = 0; r < args.rounds; r++) {
  const start = performance.now();
  let t = start;
  for (let i = 0; i < args.sequential; i += args.batch) {
    const b0 = t;
    for (let j = 0; j < args.batch; j++) {
      await call();
      const now = performance.now();
      const ms = Math.round(now - t);
      out.singleHistogramMs[ms] = (out.singleHistogramMs[ms] || 0) + 1;
      t = now;
    }
    out.batchMeansUs.push(((t - b0) * 1000) / args.batch);
  }
  const sequentialMs = t - start;
  const c0 = performance.now();
  const answers = await Promise.all(Array.from({ length: args.concurrent }, () => call()));
  const concurrentMs = performance.now() - c0;
  if (answers.some((a) => a !== first)) throw new Error('a concurrent call answered differently');
  out.rounds.push({ sequentialMs, concurrentMs });
}
return out;
