// The end of a bench run: its table printed, and with it everything measured
// written as JSON to `out` when one is given.
import fs from 'node:fs';
import path from 'node:path';

export function report(results, table, out) {
  results.table = table;
  if (out) {
    fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
    fs.writeFileSync(out, JSON.stringify(results, null, 2) + '\n');
  }
  process.stdout.write(table + '\n');
}
