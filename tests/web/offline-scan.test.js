"use strict";

// Scanner mode on the offline page: a scanner's burst into the search field
// looks its code up in the saved catalog.

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, flush } = require("./harness.js");

const variant = (sku, name = "") => ({ sku, name, base_price_cents: 100, stock: "" });
const ITEMS = [
  { slug: "a", name: "Adapter", category: "c", variants: [variant("XBP-2"), variant("AA-1")] },
  { slug: "b", name: "Bearing", category: "c", variants: [variant("BP-22")] },
  { slug: "c", name: "Clamp", category: "c", variants: [variant("Bp-2", "Small")] },
  { slug: "d", name: "Duct", category: "c", variants: [variant("ZZ-9", "fits bp-2 housings")] },
];

async function open(scannerOn = true) {
  const page = await openPage({
    query: "?offline",
    shell: { cached_products: () => ({ at: "", items: ITEMS }), scanner_mode: () => scannerOn },
  });
  await flush();
  return page;
}

// A key as the browser delivers it to the focused field: keydown, then, unless
// the page prevented it, the character goes in and an input event follows.
function press(page, key, time) {
  const { window } = page;
  const q = page.byId("q");
  const target = window.document.activeElement ?? window.document.body;
  const event = new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  Object.defineProperty(event, "timeStamp", { value: time });
  target.dispatchEvent(event);
  if (!event.defaultPrevented && key.length === 1 && target === q) {
    q.setRangeText(key, q.selectionStart, q.selectionEnd, "end");
    q.dispatchEvent(new window.Event("input", { bubbles: true }));
  }
  return event.defaultPrevented;
}

// Types text with `gap` ms between keys, a Shift report before each capital
// (as scanners send them), and Enter; gives whether each character and the
// Enter were kept from the field.
function type(page, text, { gap, t0 = 10000, enter = true }) {
  let t = t0;
  const kept = [];
  for (const c of text) {
    if (c !== c.toLowerCase()) {
      press(page, "Shift", t);
      t += gap;
    }
    kept.push(press(page, c, t));
    t += gap;
  }
  if (enter) {
    kept.push(press(page, "Enter", t));
  }
  return kept;
}

const shown = (page) =>
  [...page.byId("rows").rows].map((tr) => (tr.classList.contains("hit") ? "*" : "") + tr.cells[0].textContent);

test("a burst: the code goes into the field, the row with that SKU first and highlighted, the other matches after it", async () => {
  const page = await open();
  const kept = type(page, "BP-2", { gap: 10 });
  // The decoder lets three characters through before it knows; they do not stay.
  assert.deepEqual(kept, [false, false, false, true, true]);
  assert.equal(page.byId("q").value, "BP-2");
  assert.deepEqual(shown(page), ["*Bp-2", "XBP-2", "BP-22", "ZZ-9"]);
  assert.equal(page.byId("rows").rows[0].getAttribute("aria-rowindex"), "2");
  assert.equal(page.byId("count").textContent, "4 parts");
  assert.equal(page.byId("scan").textContent, "");

  // A burst that finds nothing leaves this table, order and highlight included.
  type(page, "AB-12", { gap: 10, t0: 20000 });
  assert.equal(page.byId("q").value, "BP-2");
  assert.deepEqual(shown(page), ["*Bp-2", "XBP-2", "BP-22", "ZZ-9"]);
  assert.equal(page.byId("scan").textContent, "No saved part AB-12");

  // Typing on from there is a search like any other.
  type(page, "2", { gap: 200, t0: 30000, enter: false });
  assert.deepEqual(shown(page), ["BP-22"]);
  assert.deepEqual(page.errors, []);
});

test("a burst that finds nothing says so and leaves the field and the table as they were", async (t) => {
  const cases = [
    ["a code matching no row", "AB-12", "No saved part AB-12"],
    ["a run with a character no code has", "AB/12", ""],
  ];
  for (const [name, burst, line] of cases) {
    await t.test(name, async () => {
      const page = await open();
      const q = page.byId("q");
      type(page, "zz", { gap: 200, enter: false });
      q.setSelectionRange(1, 1);
      const kept = type(page, burst, { gap: 10, t0: 20000 });
      assert.deepEqual(kept, [false, false, false, true, true, true]);
      assert.equal(q.value, "zz");
      assert.deepEqual([q.selectionStart, q.selectionEnd], [1, 1]);
      assert.deepEqual(shown(page), ["ZZ-9"]);
      assert.equal(page.byId("scan").textContent, line);
      // The next key typed clears the line.
      type(page, "x", { gap: 200, t0: 30000, enter: false });
      assert.equal(page.byId("scan").textContent, "");
    });
  }
});

test("slow typing in scanner mode types into the field as always", async () => {
  const page = await open();
  const kept = type(page, "Bp-2", { gap: 60 });
  assert.deepEqual(kept, [false, false, false, false, false]);
  assert.equal(page.byId("q").value, "Bp-2");
  assert.deepEqual(shown(page), ["XBP-2", "BP-22", "Bp-2", "ZZ-9"]);
});

test("scanner mode as the menu switches it: off, a burst is typed like any keys; on, it is a scan", async () => {
  const page = await open(false);
  const q = page.byId("q");
  assert.deepEqual(type(page, "BP-2", { gap: 10 }), [false, false, false, false, false]);
  assert.equal(q.value, "BP-2");
  assert.deepEqual(shown(page), ["XBP-2", "BP-22", "Bp-2", "ZZ-9"]);

  // What the menu's toggle evaluates in the window.
  page.window.eval("window.__vlm && window.__vlm.scanner(true)");
  q.value = "";
  type(page, "AA-1", { gap: 10, t0: 20000 });
  assert.deepEqual(shown(page), ["*AA-1"]);

  page.window.eval("window.__vlm && window.__vlm.scanner(false)");
  q.value = "";
  assert.deepEqual(type(page, "ZZ-9", { gap: 10, t0: 30000 }), [false, false, false, false, false]);
  assert.equal(q.value, "ZZ-9");
});

test("a toggle made before the page knows the mode outranks the late answer", async () => {
  let answer;
  const page = await openPage({
    query: "?offline",
    shell: {
      cached_products: () => ({ at: "", items: ITEMS }),
      scanner_mode: () => new Promise((resolve) => (answer = resolve)),
    },
  });
  page.window.__vlm.scanner(false);
  answer(true);
  await flush();
  assert.deepEqual(type(page, "AA-1", { gap: 10 }), [false, false, false, false, false]);
});
