"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { load } = require("./harness.js");

const { Wedge, productSlug, remember } = load(["scan_decoder.js", "store_pages/product_capture.js"], ["Wedge", "productSlug", "remember"]);

// Feeds [key, time] pairs; gives, per key, whether it was swallowed, and the codes reported.
function run(keys) {
  const wedge = new Wedge();
  const swallowed = [];
  const codes = [];
  for (const [key, time] of keys) {
    const { code, swallow } = wedge.feed(key, time);
    swallowed.push(swallow);
    if (code !== null) {
      codes.push(code);
    }
  }
  return { swallowed, codes, wedge };
}

// Spreads keys at a fixed gap starting at t0.
function burst(text, gap, t0 = 1000) {
  return [...text].map((key, i) => [key, t0 + i * gap]);
}

const K = (...keys) => keys;

test("decoder timing table", async (t) => {
  const cases = [
    {
      name: "a person typing (50 ms gaps) never forms a scan",
      keys: [...burst("abcdef", 50), ["Enter", 1300]],
      swallowed: [false, false, false, false, false, false, false],
      codes: [],
    },
    {
      name: "four fast keys and a fast Enter are a scan",
      keys: [...burst("AB-1", 10), ["Enter", 1035]],
      swallowed: [false, false, false, true, true],
      codes: ["AB-1"],
    },
    {
      name: "a gap of exactly 35 ms is still fast",
      keys: [...burst("x.y_", 35), ["Enter", 1140]],
      swallowed: [false, false, false, true, true],
      codes: ["x.y_"],
    },
    {
      name: "three fast keys and Enter reach the page",
      keys: [...burst("abc", 10), ["Enter", 1030]],
      swallowed: [false, false, false, false],
      codes: [],
    },
    {
      name: "a slow Enter after a fast run is no scan and is not swallowed",
      keys: [...burst("abcd", 10), ["Enter", 1066]],
      swallowed: [false, false, false, true, false],
      codes: [],
    },
    {
      name: "a character outside the code set: withheld from the fourth on, no code",
      keys: [...burst("ab c/", 10), ["Enter", 1050]],
      swallowed: [false, false, false, true, true, true],
      codes: [],
    },
    {
      name: "a slow key starts a new candidate",
      keys: [...burst("ab", 10), ...burst("wxyz", 10, 2000), ["Enter", 2040]],
      swallowed: [false, false, false, false, false, true, true],
      codes: ["wxyz"],
    },
    {
      name: "a named key empties the buffer and is not swallowed",
      keys: [...burst("abcd", 10), ["Tab", 1040], ...burst("efg", 10, 1050), ["Enter", 1080]],
      swallowed: [false, false, false, true, false, false, false, false, false],
      codes: [],
    },
    {
      name: "Shift before capitals and '_' neither breaks nor ends a scan",
      keys: K(
        ["Shift", 1000],
        ["A", 1005],
        ["Shift", 1010],
        ["B", 1015],
        ["1", 1025],
        ["Shift", 1030],
        ["_", 1035],
        ["Shift", 1040],
        ["Enter", 1045],
      ),
      swallowed: [false, false, false, false, false, false, true, false, true],
      codes: ["AB1_"],
    },
    {
      name: "CapsLock and AltGraph on their own keep the buffer",
      keys: [...burst("ab", 10), ["CapsLock", 1015], ...burst("cd", 10, 1020), ["AltGraph", 1035], ["Enter", 1040]],
      swallowed: [false, false, false, false, true, false, true],
      codes: ["abcd"],
    },
    {
      name: "a Shift report of its own keeps the run fast: the gap is measured from it",
      // From "A" to "B" is 60 ms, but only 30 ms from the Shift in between.
      keys: K(["A", 1000], ["Shift", 1030], ["B", 1060], ["C", 1070], ["D", 1080], ["Enter", 1090]),
      swallowed: [false, false, false, false, true, true],
      codes: ["ABCD"],
    },
    {
      name: "a slow modifier starts a new candidate",
      keys: [...burst("abc", 10), ["Shift", 1100], ...burst("DEFG", 10, 1110), ["Enter", 1150]],
      swallowed: [false, false, false, false, false, false, false, true, true],
      codes: ["DEFG"],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { swallowed, codes } = run(c.keys);
      assert.deepEqual(swallowed, c.swallowed);
      assert.deepEqual(codes, c.codes);
    });
  }
});

test("the 65th fast character restarts the candidate with itself alone", () => {
  const long = "a".repeat(64);
  const { swallowed, codes, wedge } = run([...burst(long + "Z", 10)]);
  assert.equal(wedge.buf, "Z");
  assert.equal(swallowed.at(-2), true);
  assert.equal(swallowed.at(-1), false);
  assert.deepEqual(codes, []);

  // 64 characters are the most a scan can be.
  const full = run([...burst(long, 10), ["Enter", 1000 + 64 * 10]]);
  assert.deepEqual(full.codes, [long]);
});

test("reset empties the buffer and forgets the last key", () => {
  const wedge = new Wedge();
  for (const [key, time] of burst("abcd", 10)) {
    wedge.feed(key, time);
  }
  wedge.reset();
  assert.equal(wedge.buf, "");
  assert.equal(wedge.last, -Infinity);
  assert.deepEqual({ ...wedge.feed("Enter", 1040) }, { code: null, swallow: false });
});

test("productSlug accepts only lower-case slugs of 1 to 120 characters", () => {
  const cases = [
    ["/products/brake-pad-2", "brake-pad-2"],
    ["/products/brake-pad-2/", "brake-pad-2"],
    ["/products/" + "a".repeat(120), "a".repeat(120)],
    ["/products/" + "a".repeat(121), null],
    ["/products/Brake-pad", null],
    ["/products/brake_pad", null],
    ["/products/", null],
    ["/products//", null],
    ["/products/a/b", null],
    ["/products/a//", null],
    ["/product/a", null],
    ["/x/products/a", null],
    ["/products/%61", null],
  ];
  for (const [input, expected] of cases) {
    assert.equal(productSlug(input), expected, input);
  }
});

test("remember puts the slug first, without repeats, at most max entries", () => {
  const cases = [
    [[], "a", undefined, ["a"]],
    [["b", "a", "c"], "a", undefined, ["a", "b", "c"]],
    [["a"], "a", undefined, ["a"]],
    [Array.from({ length: 20 }, (_, i) => `s${i}`), "new", undefined, ["new", ...Array.from({ length: 19 }, (_, i) => `s${i}`)]],
    [Array.from({ length: 25 }, (_, i) => `s${i}`), "s3", undefined, ["s3", ...["s0", "s1", "s2"], ...Array.from({ length: 16 }, (_, i) => `s${i + 4}`)]],
    [["b", "c", "d"], "a", 2, ["a", "b"]],
  ];
  for (const [list, slug, max, expected] of cases) {
    const result = max === undefined ? remember(list, slug) : remember(list, slug, max);
    assert.deepEqual([...result], expected);
  }
});
