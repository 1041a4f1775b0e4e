// Saved catalogs for the offline page's figures: the largest the caps allow
// (300 products of 60 variants, every text at its longest) in plain ASCII or in
// Japanese, and a typical one; and what the page must show for a query.

// Letters from a handful, so a search in them finds many near misses.
const ASCII = ['a', 'e', 'r', 'o', 'n', ' '];
// Kanji, kana and full-width punctuation as Japanese part names have them.
const JAPANESE = [...'油圧ポンプ用高耐久シールキット（前輪・後輪兼用）ステンレス製六角ボルト座金付き規格品在庫あり取り寄せ中'];

function textOf(chars, seed, pieces) {
  let out = '';
  for (let i = 0; i < chars; i++) out += pieces[(i * 7 + seed) % pieces.length];
  return out;
}

const padded = (n, width, fill) => String(n).padStart(width, fill);

// SKUs of 64 characters, names of 200 and 160, stock texts of 40, the highest price.
export function worstCatalog({ text = 'ascii' } = {}) {
  const pieces = text === 'japanese' ? JAPANESE : ASCII;
  const items = [];
  for (let n = 0; n < 300; n++) {
    const variants = [];
    for (let v = 0; v < 60; v++) {
      variants.push({ sku: padded(n * 100 + v, 64, 'S'), name: textOf(160, n + v, pieces), base_price_cents: 100000000,
        stock: textOf(40, v + 1, pieces) });
    }
    items.push({ slug: padded(n, 120, 'p'), name: textOf(200, n, pieces), category: textOf(120, n, pieces), variants });
  }
  return { at: '2024-05-01T10:00:00.000Z', items };
}

// 300 products of 4 variants with short texts (the same as bench/catalog_save.cpp's).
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

// How many rows the page must list for a query, and the first one's SKU: the
// search rule read literally (SKU or "name — variant", trimmed, any letter case).
export function expectedRows(catalog, query) {
  const needle = query.trim().toLowerCase();
  let count = 0;
  let first = null;
  for (const p of catalog.items) {
    for (const v of p.variants) {
      const part = v.name === '' ? p.name : `${p.name} — ${v.name}`;
      if (needle === '' || v.sku.toLowerCase().includes(needle) || part.toLowerCase().includes(needle)) {
        count++;
        first ??= v.sku;
      }
    }
  }
  return { count, first };
}

const USD = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

// The texts of the first `count` rows as the page shows them, for a table the
// engine lays out once (the floor of scrolling it).
export function tableTexts(catalog, count) {
  const out = [];
  for (const p of catalog.items) {
    for (const v of p.variants) {
      if (out.length === count) return out;
      out.push([v.sku, v.name === '' ? p.name : `${p.name} — ${v.name}`,
        v.base_price_cents == null ? 'On request' : USD.format(v.base_price_cents / 100), v.stock === '' ? 'Unknown' : v.stock]);
    }
  }
  return out;
}
