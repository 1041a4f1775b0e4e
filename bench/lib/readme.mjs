// Puts the latest table into bench/README.md, between its two markers.
import fs from 'node:fs';

const [resultsFile, readme] = process.argv.slice(2);
const results = JSON.parse(fs.readFileSync(resultsFile, 'utf8'));
const text = fs.readFileSync(readme, 'utf8');
const begin = '<!-- bench:table -->';
const end = '<!-- /bench:table -->';
const a = text.indexOf(begin);
const b = text.indexOf(end);
if (a < 0 || b < a) {
  console.error(`readme: ${readme} has no ${begin} … ${end} markers`);
  process.exit(1);
}
const block = `${begin}\n\`\`\`text\n${results.table}\n\`\`\`\n`;
fs.writeFileSync(readme, text.slice(0, a) + block + text.slice(b));
console.error(`readme: table written into ${readme}`);
