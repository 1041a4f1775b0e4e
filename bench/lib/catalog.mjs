// The saved catalog at the largest size its caps allow, for the offline page's
// search: 300 products of 60 variants, every text at its longest, in characters
// of 2 to 4 bytes with an escaped quotation mark now and then (the same shape as
// bench/catalog_save.cpp's worst case).
const PIECES = ['\u00e9', '\u65e5', '\u{1F527}', '\u0416', '\u20ac', '\u{1F4E6}'];

function textOf(chars, seed) {
  let out = '';
  for (let i = 0; i < chars; i++) out += (i + seed) % 50 === 49 ? '"' : PIECES[(i + seed) % 6];
  return out;
}

const padded = (n, width, fill) => String(n).padStart(width, fill);

export function worstCatalog() {
  const items = [];
  for (let n = 0; n < 300; n++) {
    const variants = [];
    for (let v = 0; v < 60; v++) {
      variants.push({ sku: padded(n * 100 + v, 64, 'S'), name: textOf(160, v), base_price_cents: 100000000,
        stock: textOf(40, v + 1) });
    }
    items.push({ slug: padded(n, 120, 'p'), name: textOf(200, n), category: textOf(120, n), variants });
  }
  return { at: '2024-05-01T10:00:00.000Z', items };
}
