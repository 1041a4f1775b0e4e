// Scan decoding and product-path helpers of the page bridge.

const GAP_MS = 35;
const MIN_LEN = 4;
const MAX_LEN = 64;
const CODE = /^[A-Za-z0-9._-]+$/;

// Keys that only change what the next key produces. A wedge scanner, like a
// person, presses Shift before every capital and before "_", often as a key
// report of its own about one gap before the letter. Such a key is no
// character and must not empty the buffer (codes with capitals would be
// unscannable), but its time counts: measured from the character before it,
// the gap to the capital doubles and the run would break in two.
const MODIFIER_KEYS = new Set(["Shift", "AltGraph", "CapsLock"]);

const PRODUCT_PATH = /^\/products\/([a-z0-9-]{1,120})\/?$/;
const RECENT_MAX = 20;

// Tells a scanner's key bursts from a person's typing by the gaps between keys.
class Wedge {
  constructor() {
    this.reset();
  }

  reset() {
    this.buf = "";
    this.last = -Infinity;
  }

  // Returns the scanned code (or null) and whether the page must not see this key.
  feed(key, time) {
    const fast = time - this.last <= GAP_MS;
    this.last = time;

    if (MODIFIER_KEYS.has(key)) {
      // A slow one starts a new candidate, as a slow character would.
      if (!fast) {
        this.buf = "";
      }
      return { code: null, swallow: false };
    }

    if (key === "Enter") {
      const candidate = fast && this.buf.length >= MIN_LEN ? this.buf : null;
      this.buf = "";
      return {
        code: candidate !== null && CODE.test(candidate) ? candidate : null,
        swallow: candidate !== null,
      };
    }

    // Named keys (Tab, Backspace, arrows...) end any candidate.
    if (key.length !== 1) {
      this.buf = "";
      return { code: null, swallow: false };
    }

    if (fast && this.buf.length < MAX_LEN) {
      this.buf += key;
    } else {
      this.buf = key;
    }
    return { code: null, swallow: this.buf.length >= MIN_LEN };
  }
}

// The product slug of a site path, or null when the path is not a product page.
function productSlug(path) {
  const match = PRODUCT_PATH.exec(path);
  return match === null ? null : match[1];
}

// The recent list with slug first, no repeats, at most max entries.
function remember(list, slug, max = RECENT_MAX) {
  return [slug, ...list.filter((entry) => entry !== slug)].slice(0, max);
}
