// Figures as the printed table writes them: a median with its [min–max], and
// columns padded to their widest cell.

export const num = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : '—');
export const range = (s, d = 0) =>
  (s && Number.isFinite(s.median) ? `${num(s.median, d)} [${num(s.min, d)}–${num(s.max, d)}]` : '—');
export const verdict = (ok) => (ok === undefined ? '' : ok ? 'met' : 'MISSED');

export function columns(rows) {
  const widths = [];
  for (const r of rows) r.forEach((c, i) => { widths[i] = Math.max(widths[i] ?? 0, String(c).length); });
  return rows.map((r) => r.map((c, i) => String(c).padEnd(widths[i])).join('  ').trimEnd()).join('\n');
}
