"use strict";

process.env.TZ = "UTC";

const test = require("node:test");
const assert = require("node:assert/strict");
const { JSDOM } = require("jsdom");
const { SITE, source, load, openPage, response, flush } = require("./harness.js");

// Slices of work end when performance.now() passes their deadline.
const { money, rows, Catalog } = load(["offline/catalog.js"], ["money", "rows", "Catalog"], { performance: { now: () => 0 } });
const plain = (value) => JSON.parse(JSON.stringify(value));

const variant = (sku, name, cents, stock) => ({ sku, name, base_price_cents: cents, stock });
const PRODUCTS = [
  {
    slug: "brake-pad",
    name: "Brake Pad",
    category: "Brakes",
    variants: [variant("BP-ABC-1", "Front", 123456, "12 in stock"), variant("BP-2", "", 0, "")],
  },
  { slug: "abc-filter", name: "Oil filter abc", category: "Filters", variants: [variant("OF-9", "Long", null, "abc")] },
  { slug: "bolt", name: "Bolt", category: "Hardware", variants: [variant("B-1", "M8 ABCx", 5, "Few")] },
];
const SAVED = { at: "2024-03-05T14:07:00Z", items: PRODUCTS };
const NOTE_ONLINE = "The parts you viewed most recently, saved on this computer.";
const NOTE_TAIL = ". Prices are base prices from then; your price and stock may differ, so check online before ordering.";

test("money", () => {
  const cases = [
    [0, "$0.00"],
    [5, "$0.05"],
    [123456, "$1,234.56"],
    [100000000, "$1,000,000.00"],
    [null, "On request"],
    [undefined, "On request"],
  ];
  for (const [cents, text] of cases) {
    assert.equal(money(cents), text, String(cents));
  }
});

test("rows: texts per variant, in list order", () => {
  assert.deepEqual(plain(rows(PRODUCTS, "")), [
    { sku: "BP-ABC-1", part: "Brake Pad — Front", price: "$1,234.56", stock: "12 in stock" },
    { sku: "BP-2", part: "Brake Pad", price: "$0.00", stock: "Unknown" },
    { sku: "OF-9", part: "Oil filter abc — Long", price: "On request", stock: "abc" },
    { sku: "B-1", part: "Bolt — M8 ABCx", price: "$0.05", stock: "Few" },
  ]);
  assert.deepEqual(plain(rows([], "x")), []);
});

test("rows: search by SKU or part text, trimmed, in any letter case", () => {
  const cases = [
    ["  AbC \t", ["BP-ABC-1", "OF-9", "B-1"]],
    ["bp-", ["BP-ABC-1", "BP-2"]],
    ["front", ["BP-ABC-1"]],
    ["pad — fr", ["BP-ABC-1"]],
    ["1,234", []],
    ["unknown", []],
    ["in stock", []],
    ["   ", ["BP-ABC-1", "BP-2", "OF-9", "B-1"]],
    ["zzz", []],
    ["brake", ["BP-ABC-1", "BP-2"]],
    ["m8 abcx", ["B-1"]],
    ["1front", []],
    ["abc-1\nfront", []],
    ["filter abc — long", ["OF-9"]],
  ];
  for (const [query, skus] of cases) {
    assert.deepEqual(
      plain(rows(PRODUCTS, query)).map((r) => r.sku),
      skus,
      JSON.stringify(query),
    );
  }
});

test("rows: the same result as a plain search of every row, on a dense catalog", () => {
  // Small alphabet, so that matches, near misses and matches across the
  // separators are common.
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const letters = ["a", "B", "b", "-", " ", "—", "ab", "A"];
  const text = (max) => Array.from({ length: random(max + 1) }, () => letters[random(letters.length)]).join("");
  const products = Array.from({ length: 40 }, () => ({
    name: text(6) || "x",
    variants: Array.from({ length: random(4) }, () => variant(text(4) || "a", text(5), null, "")),
  }));
  // The rows as a literal reading of the search rule would give them.
  const expected = (query) => {
    const needle = query.trim().toLowerCase();
    return products.flatMap((p) =>
      p.variants
        .map((v) => [v.sku, v.name === "" ? p.name : p.name + " — " + v.name])
        .filter(([sku, part]) => needle === "" || sku.toLowerCase().includes(needle) || part.toLowerCase().includes(needle))
        .map(([sku, part]) => sku + "|" + part),
    );
  };
  for (let n = 0; n < 400; n++) {
    const query = n % 3 === 0 ? ` ${text(3)} ` : text(5);
    const got = [...rows(products, query)].map((r) => r.sku + "|" + r.part);
    assert.deepEqual(got, expected(query), JSON.stringify(query));
  }
});

test("search keys made while typing: extended, shortened and retyped queries give the rule's rows", () => {
  // SKUs padded with one letter (so that letter is a poor place to start
  // looking), names sharing words, and a name only some variants extend.
  const products = Array.from({ length: 30 }, (_, p) => ({
    name: p % 3 === 0 ? `Hose clamp ${p}` : `油圧ホース ${p}`,
    variants: Array.from({ length: 8 }, (_, v) => variant(`SSSSSS${p * 10 + v}`, v % 4 === 0 ? "" : `Size ${v}`, null, "")),
  }));
  const expected = (query) => {
    const needle = query.trim().toLowerCase();
    return products.flatMap((p) =>
      p.variants
        .filter((v) => {
          const part = v.name === "" ? p.name : p.name + " — " + v.name;
          return needle === "" || v.sku.toLowerCase().includes(needle) || part.toLowerCase().includes(needle);
        })
        .map((v) => v.sku),
    );
  };
  const typed = (text) => [...text].map((_, i) => text.slice(0, i + 1));
  const queries = [
    ...typed("ss12"),
    "ss1",
    "ss",
    "s",
    ...typed("s1 "),
    "s14",
    ...typed("ホース 1"),
    "ホース",
    ...typed("clamp 2"),
    "clamp",
    "p 1 — size 3",
    "3 — s",
    ...typed("sss"),
    "zz",
    "",
  ];
  // As typed at once, and after the page prepared the catalog (keys, letter
  // counts, searches rehearsed) in slices.
  for (const prepared of [false, true]) {
    const catalog = new Catalog(products);
    if (prepared) {
      let slices = 0;
      while (!catalog.prepare(-1)) {
        slices++;
      }
      assert.ok(slices > 0, "prepared in slices");
    }
    for (const query of queries) {
      const search = catalog.search(query);
      assert.equal(search.step(Infinity), true);
      assert.deepEqual(
        Array.from(search.result, (i) => catalog.row(i).sku),
        expected(query),
        `${JSON.stringify(query)}${prepared ? ", prepared" : ""}`,
      );
    }
  }
});

test("index.html: structure, texts and nothing the page policy would refuse", () => {
  const { document } = new JSDOM(source("offline/index.html")).window;
  const byId = (id) => document.getElementById(id);
  assert.equal(document.documentElement.lang, "en");
  assert.equal(document.characterSet, "UTF-8");
  assert.equal(document.querySelector('meta[name="viewport"]').content, "width=device-width, initial-scale=1");
  assert.equal(document.title, "Connecting to Velmora");
  assert.equal(document.querySelector('link[rel="stylesheet"]').getAttribute("href"), "offline.css");
  const scripts = [...document.scripts];
  assert.deepEqual(
    scripts.map((s) => [s.type, s.getAttribute("src"), s.textContent]),
    [["module", "offline.js", ""]],
  );
  assert.equal(document.querySelector("[style]"), null);

  const connecting = byId("connecting");
  assert.equal(connecting.closest("main") !== null, true);
  assert.equal(connecting.getAttribute("role"), "status");
  assert.equal(connecting.textContent, "Connecting to Velmora\u2026");
  assert.equal(connecting.hidden, false);

  const section = byId("offline");
  assert.equal(section.localName, "section");
  assert.equal(section.hidden, true);
  assert.equal(section.getAttribute("aria-labelledby"), "h");
  assert.equal(byId("h").localName, "h1");
  assert.equal(byId("h").textContent, "Saved catalog");
  assert.equal(byId("note").className, "muted");
  assert.equal(byId("note").textContent, "");

  const q = byId("q");
  const label = q.closest("label");
  assert.equal(label.parentNode.className, "row");
  assert.equal(label.textContent.trim(), "Find a part");
  assert.deepEqual(
    ["type", "autocomplete", "spellcheck", "placeholder"].map((a) => q.getAttribute(a)),
    ["search", "off", "false", "SKU or name"],
  );
  // The field's accessible name is its label alone, not the placeholder too.
  assert.equal(document.getElementById(q.getAttribute("aria-labelledby")).textContent, "Find a part");
  const count = byId("count");
  assert.equal(count.parentNode, label.parentNode);
  assert.deepEqual([count.getAttribute("aria-live"), count.getAttribute("aria-atomic")], ["polite", "true"]);
  assert.equal(byId("scan").getAttribute("role"), "status");
  const retry = byId("retry");
  assert.equal(retry.parentNode, label.parentNode);
  assert.equal(retry.type, "button");
  assert.equal(retry.textContent, "Try again");

  const table = section.querySelector("table");
  assert.equal(table.caption.className, "sr-only");
  assert.equal(table.caption.textContent, "Parts you viewed recently");
  assert.deepEqual(
    [...table.tHead.rows[0].cells].map((th) => [th.localName, th.scope, th.className, th.textContent]),
    [
      ["th", "col", "", "SKU"],
      ["th", "col", "", "Part"],
      ["th", "col", "num", "Base price"],
      ["th", "col", "", "Stock then"],
    ],
  );
  assert.equal(byId("rows"), table.tBodies[0]);
  assert.equal(byId("rows").children.length, 0);
  const empty = byId("empty");
  assert.equal(empty.hidden, true);
  assert.equal(
    empty.textContent,
    "Nothing saved yet. Product pages you open while online are saved here for when the network is down.",
  );
});

test("offline.css loads nothing from outside", () => {
  const css = source("offline/offline.css");
  assert.doesNotMatch(css, /url\(|@import|@font-face/);
  assert.match(css, /color-scheme:\s*light dark/);
});

const catalog = (saved = SAVED) => ({ cached_products: () => saved });
const cellsOf = (page) => [...page.byId("rows").rows].map((tr) => [...tr.cells].map((td) => [td.className, td.textContent]));

test("?offline shows the catalog at once, without asking the site", async () => {
  const page = await openPage({ query: "?offline", shell: catalog(), online: false });
  const { byId } = page;
  assert.deepEqual(page.fetches, []);
  assert.deepEqual(
    page.invokes.map((i) => i.cmd),
    ["cached_products", "scanner_mode"],
  );
  assert.equal(byId("connecting").hidden, true);
  assert.equal(byId("offline").hidden, false);
  assert.match(
    byId("note").textContent,
    /^You are offline\. These are the parts you viewed most recently, last saved Mar 5, 2024, 2:07\sPM\. Prices are base prices/u,
  );
  assert.ok(byId("note").textContent.endsWith(NOTE_TAIL));
  assert.equal(page.document.activeElement, byId("q"));
  assert.deepEqual(cellsOf(page)[0], [
    ["mono", "BP-ABC-1"],
    ["", "Brake Pad — Front"],
    ["num", "$1,234.56"],
    ["", "12 in stock"],
  ]);
  assert.equal(cellsOf(page).length, 4);
  assert.equal(byId("empty").hidden, true);
  assert.deepEqual(page.errors, []);
});

test("the note", async (t) => {
  const cases = [
    ["online", true, SAVED.at, NOTE_ONLINE],
    ["offline, nothing saved yet", false, "", "You are offline. These are the parts you viewed most recently" + NOTE_TAIL],
    ["offline, a save time that is not a date", false, "yesterday-ish", "You are offline. These are the parts you viewed most recently" + NOTE_TAIL],
  ];
  for (const [name, online, at, note] of cases) {
    await t.test(name, async () => {
      const page = await openPage({ query: "?offline", shell: catalog({ at, items: PRODUCTS }), online });
      assert.equal(page.byId("note").textContent, note);
    });
  }
});

test("searching rebuilds the table; the empty message is only for an empty catalog", async () => {
  const page = await openPage({ query: "?offline", shell: catalog() });
  const { byId, window } = page;
  const search = (text) => {
    byId("q").value = text;
    byId("q").dispatchEvent(new window.Event("input", { bubbles: true }));
  };
  search(" abc ");
  assert.deepEqual(
    cellsOf(page).map((r) => r[0][1]),
    ["BP-ABC-1", "OF-9", "B-1"],
  );
  search("nothing like it");
  assert.equal(byId("rows").children.length, 0);
  assert.equal(byId("empty").hidden, true);
  search("");
  assert.equal(byId("rows").children.length, 4);
  await page.api.showOffline();
  assert.equal(page.invokes.filter((i) => i.cmd === "cached_products").length, 1, "the catalog is read once");

  const empty = await openPage({ query: "?offline", shell: catalog({ at: "", items: [] }) });
  assert.equal(empty.byId("rows").children.length, 0);
  assert.equal(empty.byId("empty").hidden, false);
});

test("saved texts are shown as text, never as markup", async () => {
  const items = [{ slug: "x", name: "<img src=x onerror=alert(1)>", category: "c", variants: [variant("X-1", "<b>bold</b>", 1, "<i>")] }];
  const page = await openPage({ query: "?offline", shell: catalog({ at: "", items }) });
  const body = page.byId("rows");
  assert.equal(body.querySelector("img, b, i"), null);
  assert.equal(body.rows[0].cells[1].textContent, "<img src=x onerror=alert(1)> — <b>bold</b>");
  assert.equal(body.rows[0].cells[3].textContent, "<i>");
});

// 120 products of 10 variants: SKUs P<product>-<variant>.
const bulk = (products, variants) =>
  Array.from({ length: products }, (_, p) => ({
    slug: `p-${p}`,
    name: `Part ${p}`,
    category: "c",
    variants: Array.from({ length: variants }, (_, v) => variant(`P${p}-${v}`, `Size ${v}`, 100 * p + v, "")),
  }));
const skusOf = (items, query) => {
  const needle = query.trim().toLowerCase();
  return items.flatMap((p) =>
    p.variants.filter((v) => `${v.sku}\n${p.name} — ${v.name}`.toLowerCase().includes(needle)).map((v) => v.sku),
  );
};
const type = (page, text) => {
  page.byId("q").value = text;
  page.byId("q").dispatchEvent(new page.window.Event("input", { bubbles: true }));
};
// Typed, and searched to the end however many slices that takes here.
const typeAndWait = (page, text) => {
  type(page, text);
  return page.clock.advance(0);
};

test("a large catalog: the rows near the view, in order, each with its place, and the whole count", async () => {
  const items = bulk(120, 10);
  const page = await openPage({ query: "?offline", shell: catalog({ at: "", items }) });
  const { byId } = page;
  const table = byId("rows").closest("table");
  const check = (query) => {
    const want = skusOf(items, query);
    const drawn = [...byId("rows").rows];
    assert.ok(drawn.length > 0 && drawn.length < 100, `${query}: only rows near the view (${drawn.length})`);
    assert.deepEqual(
      drawn.map((tr) => tr.cells[0].textContent),
      want.slice(0, drawn.length),
      query,
    );
    assert.deepEqual(
      drawn.map((tr) => tr.getAttribute("aria-rowindex")),
      drawn.map((_, k) => String(k + 2)),
    );
    assert.equal(table.getAttribute("aria-rowcount"), String(want.length + 1), query);
    return want.length;
  };
  assert.equal(check(""), 1200);
  assert.equal(byId("count").textContent, "1,200 parts");
  assert.equal(page.window.document.title, "Saved catalog — Velmora");
  // Each new count is a new element in the live region: the engine announces
  // added nodes, not changed text. The same count adds nothing.
  const said = [];
  new page.window.MutationObserver((records) => {
    for (const r of records) said.push(...[...r.addedNodes].map((n) => n.textContent));
  }).observe(byId("count"), { childList: true });
  assert.equal(table.tHead.rows[0].getAttribute("aria-rowindex"), "1");
  assert.deepEqual(cellsOf(page)[0], [
    ["mono", "P0-0"],
    ["", "Part 0 — Size 0"],
    ["num", "$0.00"],
    ["", "Unknown"],
  ]);
  await typeAndWait(page, " -3 ");
  assert.equal(byId("count").textContent, `${check("-3")} parts`);
  await typeAndWait(page, "p7-7");
  assert.equal(byId("count").textContent, "1 part");
  await typeAndWait(page, "zzz");
  assert.equal(byId("rows").rows.length, 0);
  assert.equal(table.getAttribute("aria-rowcount"), "1");
  assert.equal(byId("count").textContent, "0 parts");
  assert.equal(byId("empty").hidden, true);
  await typeAndWait(page, "zzzz");
  await page.clock.advance(0);
  assert.deepEqual(said, [`${skusOf(items, "-3").length} parts`, "1 part", "0 parts"]);
  await typeAndWait(page, "");
  check("");
  // Rows left hidden from assistive technology stand in for the others.
  for (const body of table.tBodies) {
    assert.ok(body === byId("rows") || body.getAttribute("aria-hidden") === "true");
  }
  assert.deepEqual(page.errors, []);
});

test("a query typed while a search is still running replaces it; only the newest reaches the table", async () => {
  // A clock that moves 10 ms each time it is read ends every slice of a
  // search after its first rows, so a search of 1,200 rows takes several.
  let now = 0;
  const items = bulk(120, 10);
  const page = await openPage({ query: "?offline", shell: catalog({ at: "", items }), now: () => (now += 10) });
  const { byId } = page;
  const counts = [];
  new page.window.MutationObserver(() => counts.push(byId("count").textContent)).observe(byId("count"), {
    childList: true,
    characterData: true,
    subtree: true,
  });
  const before = [...byId("rows").rows].map((tr) => tr.cells[0].textContent);

  type(page, "p1");
  await flush();
  assert.deepEqual(
    [...byId("rows").rows].map((tr) => tr.cells[0].textContent),
    before,
    "the table stays as it was while the search runs",
  );
  type(page, "p11");
  await page.clock.advance(0);
  assert.deepEqual(counts, [`${skusOf(items, "p11").length} parts`], "the first search never reached the table");
  assert.deepEqual(
    [...byId("rows").rows].map((tr) => tr.cells[0].textContent),
    skusOf(items, "p11").slice(0, byId("rows").rows.length),
  );

  // The dropped search is not taken for a finished one.
  type(page, "p1");
  await page.clock.advance(0);
  assert.equal(byId("count").textContent, `${skusOf(items, "p1").length} parts`);
  assert.equal(byId("rows").closest("table").getAttribute("aria-rowcount"), String(skusOf(items, "p1").length + 1));
});

test("a reachable site replaces the page with its workspace", async (t) => {
  for (const [name, answer] of [
    ["an opaque answer", response(0, null)],
    ["an error status", response(500, null)],
    ["a success", response(200, null)],
  ]) {
    await t.test(name, async () => {
      const page = await openPage({ shell: catalog(), route: () => answer });
      assert.equal(page.fetches.length, 1);
      const { url, init } = page.fetches[0];
      assert.equal(url, SITE + "/robots.txt");
      assert.equal(init.mode, "no-cors");
      assert.equal(init.cache, "no-store");
      assert.ok(init.signal, "the probe can be aborted");
      assert.deepEqual(page.navigations, [{ how: "replace", url: SITE + "/workspace" }]);
      assert.deepEqual(page.invokes, []);
      assert.deepEqual(page.clock.pending(), [], "the abort timer is cancelled");
      assert.equal(page.byId("connecting").hidden, false);
      assert.equal(page.byId("offline").hidden, true);
    });
  }
});

test("run before the document is parsed, the script probes at once and waits for the page", async () => {
  let window;
  let bodyAtProbe;
  const page = await openPage({
    early: true,
    shell: catalog(),
    before: (w) => {
      window = w;
    },
    route: () => {
      bodyAtProbe = window.document.body;
      return response(0, null);
    },
  });
  assert.equal(page.fetches.length, 1);
  assert.equal(bodyAtProbe, null, "the probe is under way before the body exists");
  assert.deepEqual(page.navigations, [{ how: "replace", url: SITE + "/workspace" }]);
  assert.equal(page.byId("connecting").hidden, false);
  assert.deepEqual(page.errors, []);
});

// A probe that hangs until the page aborts it.
function hangingProbe(url, init) {
  return new Promise((resolve, reject) => {
    init.signal.addEventListener("abort", () => reject(new Error("aborted")));
  });
}

test("an unreachable site shows the catalog", async (t) => {
  await t.test("a network error", async () => {
    const page = await openPage({ shell: catalog(), route: () => Promise.reject(new TypeError("net")) });
    assert.deepEqual(page.navigations, []);
    assert.equal(page.byId("connecting").hidden, true);
    assert.equal(page.byId("offline").hidden, false);
    assert.deepEqual(page.clock.pending(), []);
  });
  await t.test("no answer within 6000 ms", async () => {
    const page = await openPage({ shell: catalog(), route: hangingProbe });
    assert.equal(page.byId("connecting").hidden, false);
    await page.clock.advance(5999);
    assert.equal(page.byId("offline").hidden, true);
    await page.clock.advance(1);
    assert.equal(page.byId("offline").hidden, false);
    assert.equal(page.byId("connecting").hidden, true);
    assert.deepEqual(page.navigations, []);
  });
});

test("Try again probes on every click", async () => {
  let reachable = false;
  const page = await openPage({
    query: "?offline",
    shell: catalog(),
    route: () => (reachable ? response(204, null) : Promise.reject(new TypeError("net"))),
  });
  const { byId } = page;
  const retry = byId("retry");

  retry.click();
  assert.equal(byId("connecting").hidden, false, "rechecking");
  await flush();
  assert.equal(byId("connecting").hidden, true);
  assert.equal(byId("offline").hidden, false);
  retry.click();
  retry.click();
  await flush();
  assert.equal(page.fetches.length, 3);
  assert.equal(page.invokes.filter((i) => i.cmd === "cached_products").length, 1, "the catalog is not read again");
  assert.deepEqual(page.navigations, []);

  reachable = true;
  retry.click();
  await flush();
  assert.deepEqual(page.navigations, [{ how: "replace", url: SITE + "/workspace" }]);
});

test("without the saved catalog the page keeps connecting", async (t) => {
  const cases = [
    ["the invoke is refused", { query: "?offline", shell: { cached_products: () => Promise.reject(new Error("refused")) } }],
    ["no shell", { query: "?offline", shell: null }],
    ["no shell, site unreachable", { shell: null, route: () => Promise.reject(new TypeError("net")) }],
  ];
  for (const [name, options] of cases) {
    await t.test(name, async () => {
      const page = await openPage(options);
      assert.equal(page.byId("connecting").hidden, false);
      assert.equal(page.byId("offline").hidden, true);
      assert.deepEqual(page.errors, []);
    });
  }
});

test("?offline with a value, or among other parameters, still skips the probe", async () => {
  for (const query of ["?offline=1", "?a=b&offline"]) {
    const page = await openPage({ query, shell: catalog() });
    assert.deepEqual(page.fetches, [], query);
    assert.equal(page.byId("offline").hidden, false, query);
  }
});
