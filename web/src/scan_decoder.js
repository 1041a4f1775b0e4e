// The scanner decoder: tells a keyboard-wedge scanner's key bursts from a
// person's typing, and the one key handler that feeds it the window's keys.
// Both the store pages and the offline page use it.
// Takes: nothing
// Gives: Wedge, scanKeys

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

function takesText(target) {
  return (
    target instanceof Element && (target.isContentEditable === true || target.matches("input, textarea, select"))
  );
}

// Feeds the window's keys to a decoder while scanner mode is on. Chords, and
// typing into a text field other than `field` (the one the page takes scans
// in, if any), belong to the page and leave the decoder as it was. A key that
// is part of a scan is kept from the page. The page hears of a character that
// starts a candidate (`started`, before the character reaches the page), of
// the first key kept from it afterwards (`withheld`) and of each code
// (`scanned`). Returns the switch: `on(value)`.
function scanKeys({ field = null, started = () => {}, withheld = () => {}, scanned }) {
  const wedge = new Wedge();
  let on = false;
  let candidate = false;
  window.addEventListener(
    "keydown",
    (event) => {
      if (!on || typeof event.key !== "string") {
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey || (event.target !== field && takesText(event.target))) {
        return;
      }
      const { code, swallow } = wedge.feed(event.key, event.timeStamp);
      if (swallow) {
        event.preventDefault();
        event.stopPropagation();
        if (candidate) {
          candidate = false;
          withheld();
        }
      } else if (event.key.length === 1 && wedge.buf.length === 1) {
        candidate = true;
        started();
      }
      if (code !== null) {
        scanned(code);
      }
    },
    true,
  );
  return {
    on(value) {
      on = value === true;
      wedge.reset();
      candidate = false;
    },
  };
}
