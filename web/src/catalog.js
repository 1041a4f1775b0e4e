// Saved products as the rows of the catalog table.

const PART_SEPARATOR = " — ";
const USD = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" });

// Cents to price text; a missing price is given on request.
function money(cents) {
  return cents == null ? "On request" : USD.format(cents / 100);
}

function tableRow(product, variant) {
  return Object.freeze({
    sku: variant.sku,
    part: variant.name === "" ? product.name : product.name + PART_SEPARATOR + variant.name,
    price: money(variant.base_price_cents),
    stock: variant.stock === "" ? "Unknown" : variant.stock,
  });
}

// The table is filtered on every keystroke, so row texts and lower-cased search
// keys are made once per product list (which the page never changes). The keys
// are joined into two long texts, one line per product name and two per variant
// (SKU, variant name), so a search is a few indexOf calls rather than one call
// per key (the cost of a call, not the scan, dominates a search key by key).
const prepared = new WeakMap();

// Joins lines and notes where each one starts, with the text's length at the end.
function joinLines(lines) {
  const starts = new Int32Array(lines.length + 1);
  let at = 0;
  for (let i = 0; i < lines.length; i++) {
    starts[i] = at;
    at += lines[i].length + 1;
  }
  starts[lines.length] = at;
  return { text: lines.join("\n") + "\n", starts };
}

function prepare(products) {
  const all = [];
  const ends = [];
  const names = [];
  const variants = [];
  for (const product of products) {
    for (const variant of product.variants) {
      all.push(tableRow(product, variant));
      variants.push(variant.sku.toLowerCase() + "\n" + variant.name.toLowerCase());
    }
    ends.push(all.length);
    names.push(product.name.toLowerCase());
  }
  return { all, ends, names: joinLines(names), variants: joinLines(variants), partKeys: null };
}

// Marks each entry of a joined text that contains the needle.
function mark({ text, starts }, needle, hits) {
  let entry = 0;
  let from = 0;
  for (;;) {
    const at = text.indexOf(needle, from);
    if (at === -1) {
      return;
    }
    while (starts[entry + 1] <= at) {
      entry++;
    }
    hits[entry] = 1;
    from = starts[entry + 1];
  }
}

// The rows of every variant whose SKU or part text contains the query, in any letter case.
function rows(products, query) {
  let table = prepared.get(products);
  if (table === undefined) {
    table = prepare(products);
    prepared.set(products, table);
  }
  const { all, ends } = table;
  const needle = query.trim().toLowerCase();
  if (needle === "") {
    return all.slice();
  }
  const found = [];

  // Only a query with the dash can match across the separator, and only one
  // with a line break across the joined lines: search those row by row.
  if (needle.includes("\u2014") || needle.includes("\n")) {
    table.partKeys ??= all.map((row) => row.part.toLowerCase());
    for (let i = 0; i < all.length; i++) {
      if (all[i].sku.toLowerCase().includes(needle) || table.partKeys[i].includes(needle)) {
        found.push(all[i]);
      }
    }
    return found;
  }

  // Trimmed and without the dash, the query is in the part text exactly when it
  // is in the product name or in the variant name.
  const productHits = new Uint8Array(ends.length);
  const variantHits = new Uint8Array(all.length);
  mark(table.names, needle, productHits);
  mark(table.variants, needle, variantHits);
  let i = 0;
  for (let p = 0; p < ends.length; p++) {
    const whole = productHits[p] === 1;
    for (const end = ends[p]; i < end; i++) {
      if (whole || variantHits[i] === 1) {
        found.push(all[i]);
      }
    }
  }
  return found;
}
