// The saved catalog at the largest size its caps allow, for the offline page's
// search: 300 products of 60 variants, every text at its longest, in characters
// of 2 to 4 bytes with an escaped quotation mark now and then (the same shape as
// bench/catalog_save.cpp's worst case).
const PIECES = ['\u00e9', '\u65e5', '\u{1F527}', '\u0416', '\u20ac', '\u{1F4E6}'];

const ASCII = ['a', 'e', 'r', 'o', 'n', ' '];

function textOf(chars, seed, pieces = PIECES) {
  let out = '';
  for (let i = 0; i < chars; i++) out += (i + seed) % 50 === 49 ? '"' : pieces[(i + seed) % 6];
  return out;
}

const padded = (n, width, fill) => String(n).padStart(width, fill);

// `ascii`: the same lengths in plain letters, to tell text shaping and font
// fallback apart from the number of rows; `products`: fewer products.
export function worstCatalog({ ascii = false, products = 300 } = {}) {
  const pieces = ascii ? ASCII : PIECES;
  const textOf_ = (chars, seed) => textOf(chars, seed, pieces);
  const items = [];
  for (let n = 0; n < products; n++) {
    const variants = [];
    for (let v = 0; v < 60; v++) {
      variants.push({ sku: padded(n * 100 + v, 64, 'S'), name: textOf_(160, v), base_price_cents: 100000000,
        stock: textOf_(40, v + 1) });
    }
    items.push({ slug: padded(n, 120, 'p'), name: textOf_(200, n), category: textOf_(120, n), variants });
  }
  return { at: '2024-05-01T10:00:00.000Z', items };
}

// A typical catalog (the same as bench/catalog_save.cpp's): 300 products of 4
// variants with short texts.
export function typicalCatalog() {
  const items = [];
  for (let n = 0; n < 300; n++) {
    const variants = [];
    for (let v = 0; v < 4; v++) {
      variants.push({ sku: `BP-${n}-${v}`, name: `Size ${v}`, base_price_cents: 1999 + v, stock: '12 in stock' });
    }
    items.push({ slug: `brake-pad-${n}`, name: 'Ceramic brake pad set, front axle', category: 'Brakes', variants });
  }
  return { at: '2024-05-01T10:00:00.000Z', items };
}
