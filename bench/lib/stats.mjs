// Summaries of repeated measurements: every figure is a median with its range.

export function sorted(xs) {
  return [...xs].filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
}

// Nearest-rank percentile (p in 0..100) of the finite values; NaN when none.
export function percentile(xs, p) {
  const s = sorted(xs);
  if (s.length === 0) return NaN;
  const rank = Math.ceil((p / 100) * s.length);
  return s[Math.min(s.length - 1, Math.max(0, rank - 1))];
}

export function median(xs) {
  const s = sorted(xs);
  if (s.length === 0) return NaN;
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

export function mean(xs) {
  const s = sorted(xs);
  return s.length ? s.reduce((a, b) => a + b, 0) / s.length : NaN;
}

// {median, min, max, n} of the values, plus p99 when asked.
export function summary(xs, { p99 = false } = {}) {
  const s = sorted(xs);
  const out = { median: median(s), min: s[0] ?? NaN, max: s[s.length - 1] ?? NaN, n: s.length };
  if (p99) out.p99 = percentile(s, 99);
  return out;
}
