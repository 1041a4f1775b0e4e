// Saved products as the rows of the catalog table, and the search over them.
// Takes: nothing
// Gives: Catalog, money, rows

const PART_SEPARATOR = " — ";

// The formatters load the engine's locale data (a few MB): the page makes
// them when it first shows a catalog, not on its way to the site.
let priceFormat = null;

// Searches run in slices; the clock is read after this many rows.
const ROWS_PER_CHECK = 256;
// Results kept for queries that a later query extends or returns to (Backspace).
const KEPT_RESULTS = 32;

// Cents to price text; a missing price is given on request.
function money(cents) {
  priceFormat ??= new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" });
  return cents == null ? "On request" : priceFormat.format(cents / 100);
}

function tableRow(product, variant) {
  return Object.freeze({
    sku: variant.sku,
    part: variant.name === "" ? product.name : product.name + PART_SEPARATOR + variant.name,
    price: money(variant.base_price_cents),
    stock: variant.stock === "" ? "Unknown" : variant.stock,
  });
}

// Whether `hay` contains `needle`, looking first for its rarest code unit at
// index `k`: a needle whose first letter is on every line ("s1" among SKUs
// padded with S) would otherwise be tried at every one of them.
function containsAt(hay, needle, k) {
  const unit = needle[k];
  for (let at = hay.indexOf(unit, k); at !== -1; at = hay.indexOf(unit, at + 1)) {
    if (hay.startsWith(needle, at - k)) {
      return true;
    }
  }
  return false;
}

// One saved catalog as numbered rows, in list order: every variant of the
// first product, then of the next. Row texts are made when a row is first
// shown, lower-cased search keys when a search (or prepare) first needs them.
class Catalog {
  constructor(products) {
    this.products = products;
    let size = 0;
    for (const product of products) {
      size += product.variants.length;
    }
    this.size = size;
    this.productOf = new Int32Array(size);
    this.variantOf = new Int32Array(size);
    let i = 0;
    products.forEach((product, p) => {
      for (let v = 0; v < product.variants.length; v++, i++) {
        this.productOf[i] = p;
        this.variantOf[i] = v;
      }
    });
    this.texts = new Array(size);
    // SKU and variant name, lower-cased and joined by a line break, which a
    // query from the field never holds; product names apart, as sixty
    // variants share one.
    this.keys = new Array(size);
    this.names = new Array(products.length);
    this.prepared = 0;
    this.rehearsals = null;
    this.units = null;
    this.all = null;
    this.kept = new Map();
  }

  variant(i) {
    return this.products[this.productOf[i]].variants[this.variantOf[i]];
  }

  row(i) {
    return (this.texts[i] ??= tableRow(this.products[this.productOf[i]], this.variant(i)));
  }

  key(i) {
    let key = this.keys[i];
    if (key === undefined) {
      const p = this.productOf[i];
      this.names[p] ??= this.products[p].name.toLowerCase();
      const variant = this.variant(i);
      key = this.keys[i] = variant.sku.toLowerCase() + "\n" + variant.name.toLowerCase();
    }
    return key;
  }

  // Makes search keys and the letter counts, then runs searches that find
  // nothing, until `deadline` (a performance.now() time); true when all is
  // done. The first keystrokes then find the keys made and the search's code
  // compiled: run cold, the first two searches of the largest catalog took
  // 12-27 ms of script.
  prepare(deadline) {
    while (this.prepared < this.size) {
      const end = Math.min(this.size, this.prepared + ROWS_PER_CHECK);
      for (let i = this.prepared; i < end; i++) {
        this.key(i);
      }
      this.prepared = end;
      if (performance.now() >= deadline) {
        return false;
      }
    }
    if (this.rehearsals === null) {
      // A letter no key holds, alone (a plain look for it in every key) and
      // after the commonest letter (a look for the rarest one first).
      const counts = this.unitCounts();
      let common = 0;
      for (let unit = 1; unit < counts.length; unit++) {
        if (counts[unit] > counts[common] && unit !== 10) {
          common = unit;
        }
      }
      this.rehearsals = ["\u0000", String.fromCharCode(common) + "\u0000"].map((needle) => new Search(this, needle));
    }
    while (this.rehearsals.length > 0) {
      const search = this.rehearsals[0];
      if (!search.step(deadline)) {
        return false;
      }
      this.kept.delete(search.needle);
      this.rehearsals.shift();
    }
    return true;
  }

  // How often each code unit occurs, counted on every eighth row.
  unitCounts() {
    if (this.units === null) {
      this.units = new Uint32Array(65536);
      for (let i = 0; i < this.size; i += 8) {
        const key = this.key(i);
        for (let j = 0; j < key.length; j++) {
          this.units[key.charCodeAt(j)]++;
        }
      }
    }
    return this.units;
  }

  everything() {
    if (this.all === null) {
      this.all = new Int32Array(this.size);
      for (let i = 0; i < this.size; i++) {
        this.all[i] = i;
      }
    }
    return this.all;
  }

  isSku(i, lowerCode) {
    return this.variant(i).sku.toLowerCase() === lowerCode;
  }

  search(query) {
    return new Search(this, query.trim().toLowerCase());
  }

  remember(needle, result) {
    this.kept.delete(needle);
    this.kept.set(needle, result);
    if (this.kept.size > KEPT_RESULTS) {
      this.kept.delete(this.kept.keys().next().value);
    }
  }

  // Rows that may match `needle`: those of the longest earlier query it
  // contains, since a row holding the needle holds that query too.
  candidates(needle) {
    let best = null;
    for (const [earlier, result] of this.kept) {
      if ((best === null || earlier.length > best.length) && needle.includes(earlier)) {
        best = earlier;
      }
    }
    return best === null ? this.everything() : this.kept.get(best);
  }
}

// A search of one catalog for one needle (trimmed, lower-cased), done in slices:
// `step` goes on until a deadline and says whether it has finished; then
// `result` holds the matching row numbers in order.
class Search {
  constructor(catalog, needle) {
    this.catalog = catalog;
    this.needle = needle;
    if (needle === "") {
      this.result = catalog.everything();
      return;
    }
    this.result = catalog.kept.get(needle) ?? null;
    if (this.result !== null) {
      catalog.remember(needle, this.result);
      return;
    }
    this.from = catalog.candidates(needle);
    this.next = 0;
    this.found = new Int32Array(this.from.length);
    this.count = 0;
    // Per product: 0 not looked at yet, 1 its name matches, 2 it does not.
    this.nameHits = new Uint8Array(catalog.products.length);
    // Only a needle with the dash can match across the separator, and only one
    // with a line break across a key's two parts: those compare whole texts.
    this.whole = needle.includes("\u2014") || needle.includes("\n");
    this.anchor = this.whole ? -1 : this.rarest(needle);
  }

  get done() {
    return this.result !== null;
  }

  // The index of the needle's rarest code unit, when it is much rarer than the first.
  rarest(needle) {
    if (needle.length < 2) {
      return -1;
    }
    const counts = this.catalog.unitCounts();
    let k = 0;
    for (let j = 1; j < needle.length; j++) {
      if (counts[needle.charCodeAt(j)] < counts[needle.charCodeAt(k)]) {
        k = j;
      }
    }
    return counts[needle.charCodeAt(k)] * 4 < counts[needle.charCodeAt(0)] ? k : -1;
  }

  contains(hay) {
    return this.anchor === -1 ? hay.includes(this.needle) : containsAt(hay, this.needle, this.anchor);
  }

  matches(i) {
    const catalog = this.catalog;
    const key = catalog.key(i);
    const p = catalog.productOf[i];
    if (this.whole) {
      const variant = catalog.variant(i);
      const vname = key.slice(variant.sku.length + 1);
      const part = vname === "" ? catalog.names[p] : catalog.names[p] + PART_SEPARATOR + vname;
      return key.slice(0, variant.sku.length).includes(this.needle) || part.includes(this.needle);
    }
    if (this.nameHits[p] === 0) {
      this.nameHits[p] = this.contains(catalog.names[p]) ? 1 : 2;
    }
    return this.nameHits[p] === 1 || this.contains(key);
  }

  step(deadline) {
    if (this.result !== null) {
      return true;
    }
    const from = this.from;
    while (this.next < from.length) {
      const end = Math.min(from.length, this.next + ROWS_PER_CHECK);
      for (let n = this.next; n < end; n++) {
        const i = from[n];
        if (this.matches(i)) {
          this.found[this.count++] = i;
        }
      }
      this.next = end;
      if (this.next < from.length && performance.now() >= deadline) {
        return false;
      }
    }
    this.result = this.found.slice(0, this.count);
    this.catalog.remember(this.needle, this.result);
    return true;
  }
}

const catalogs = new WeakMap();

// The catalog of a product list, made once per list (the page never changes it).
function catalogOf(products) {
  let catalog = catalogs.get(products);
  if (catalog === undefined) {
    catalog = new Catalog(products);
    catalogs.set(products, catalog);
  }
  return catalog;
}

// The rows of every variant whose SKU or part text contains the query, in any letter case.
function rows(products, query) {
  const catalog = catalogOf(products);
  const search = catalog.search(query);
  search.step(Infinity);
  return Array.from(search.result, (i) => catalog.row(i));
}
