// The local page: hands the window to the site when it answers, otherwise
// shows the saved catalog.

const PROBE_MS = 6000;
const SAVED_AT = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" });

const byId = (id) => document.getElementById(id);

// Any answer at all, even an error status or an opaque one, means the site is up.
async function reachable() {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_MS);
  try {
    await fetch(SITE + "/robots.txt", { mode: "no-cors", cache: "no-store", signal: controller.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// A save time the date parser cannot read is left out of the note.
function savedAt(at) {
  if (at === "") {
    return "";
  }
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? "" : SAVED_AT.format(date);
}

function noteText(online, time) {
  if (online) {
    return "The parts you viewed most recently, saved on this computer.";
  }
  return (
    "You are offline. These are the parts you viewed most recently" +
    (time === "" ? "" : ", last saved " + time) +
    ". Prices are base prices from then; your price and stock may differ, so check online before ordering."
  );
}

// A slice of a search or of the catalog's preparation, so that keys and
// frames get in between.
const SLICE_MS = 6;
// Rows drawn beyond each edge of the viewport, in viewport heights: for a new
// result, and when scrolling moves them. While scrolling, the rows drawn stay
// as they are until fewer than SLACK remain beyond an edge: moving them costs
// a frame a large share of its time, so it happens every few frames, not in each.
const MARGIN = 0.5;
const SCROLL_MARGIN = 1;
const SLACK = 0.25;
// A row's height before any row was measured. Long texts make rows of several
// lines: guessing high draws a few rows too few at first (and then a few more),
// guessing low would lay out far too many.
const FIRST_GUESS_PX = 120;
const PARTS = new Intl.NumberFormat("en-US");

function countText(n) {
  return PARTS.format(n) + (n === 1 ? " part" : " parts");
}

// A table row's four cells, each holding one text node.
function newRow() {
  const tr = document.createElement("tr");
  for (const className of ["mono", "", "num", ""]) {
    const td = document.createElement("td");
    if (className !== "") {
      td.className = className;
    }
    td.appendChild(document.createTextNode(""));
    tr.appendChild(td);
  }
  return tr;
}

function setText(td, text) {
  if (td.firstChild.data !== text) {
    td.firstChild.data = text;
  }
}

// A body of one row whose cell is as tall as the rows it stands in for; hidden
// from assistive technology, which gets the count from aria-rowcount instead.
function spacer() {
  const body = document.createElement("tbody");
  body.className = "gap";
  body.setAttribute("aria-hidden", "true");
  const td = document.createElement("td");
  td.colSpan = 4;
  body.appendChild(document.createElement("tr")).appendChild(td);
  return body;
}

function setHeight(gap, px) {
  const height = px + "px";
  const style = gap.rows[0].cells[0].style;
  // Through the CSSOM: the page's policy refuses style attributes in markup.
  if (style.height !== height) {
    style.height = height;
  }
}

// Space below the table, as the page's own padding gives it.
const BELOW_PX = 32;

// Shows a search result a screenful at a time. Only the rows in and near the
// viewport are in the document, each with its aria-rowindex; a spacer above
// stands in for the rows before them at their measured (or, before they were
// ever drawn, estimated) heights, and an empty box beside the table makes the
// page as tall as the whole table, so it scrolls over all of it. The table's
// aria-rowcount gives the full count.
class TableView {
  constructor(table, body, catalog) {
    this.table = table;
    this.body = body;
    this.catalog = catalog;
    // Per catalog row, its height at the current table width; 0 until drawn.
    this.heights = new Float64Array(catalog.size);
    // Fixed once rows were measured, so that undrawn rows keep their places.
    this.estimate = FIRST_GUESS_PX;
    this.estimated = false;
    this.result = new Int32Array(0);
    this.marked = null;
    this.drawn = new Map(); // row number -> tr, in document order
    this.rowOf = new WeakMap();
    this.spare = [];
    this.above = spacer();
    body.before(this.above);
    this.sizer = document.createElement("div");
    this.sizer.className = "sizer";
    this.sizer.setAttribute("aria-hidden", "true");
    table.after(this.sizer);
    this.sizing = false;
    table.tHead.rows[0].setAttribute("aria-rowindex", "1");
    this.width = table.clientWidth;
  }

  // A new result; rows in `marked` are highlighted.
  show(result, marked = null) {
    this.result = result;
    this.marked = marked;
    this.table.setAttribute("aria-rowcount", String(result.length + 1));
    this.update(false);
  }

  // Heights measured at another width no longer hold.
  resized() {
    const width = this.table.clientWidth;
    if (width !== this.width) {
      this.width = width;
      this.heights.fill(0);
      this.estimated = false;
      this.update(false);
    }
  }

  height(position) {
    return this.heights[this.result[position]] || this.estimate;
  }

  offset(position) {
    let y = 0;
    for (let p = 0; p < position; p++) {
      y += this.height(p);
    }
    return y;
  }

  // Draws the rows the viewport needs. Reads the layout first, then writes the
  // rows, then reads the new rows' heights once, then writes the spacer.
  // `keep`: the result is the one drawn before, so the first row in view must
  // stay where it is on screen when rows above it turn out taller or shorter.
  update(keep = true) {
    const n = this.result.length;
    // Where the rows start: the header's bottom, in the viewport.
    const top = this.table.tHead.getBoundingClientRect().bottom;
    const view = window.innerHeight;
    if (keep && this.covers(top, view)) {
      return;
    }
    const margin = keep ? SCROLL_MARGIN : MARGIN;
    const from = -top - view * margin;
    const to = -top + view * (1 + margin);
    let first = 0;
    let y = 0;
    while (first < n && y + this.height(first) <= from) {
      y += this.height(first++);
    }
    let last = first;
    let anchor = -1;
    let anchorY = 0;
    for (; last < n && y < to; last++) {
      if (anchor === -1 && y + this.height(last) > -top) {
        anchor = last;
        anchorY = y;
      }
      y += this.height(last);
    }

    this.draw(first, last);
    if (this.measure()) {
      // The first rows measured replace the guess: draw the window again with it.
      this.update(false);
      return;
    }

    setHeight(this.above, this.offset(first));
    this.sizeLater();
    if (keep && anchor > 0) {
      const moved = this.offset(anchor) - anchorY;
      if (Math.abs(moved) >= 1) {
        window.scrollBy(0, moved);
      }
    }
  }

  // Whether the rows drawn reach SLACK beyond both edges of the viewport (or
  // the table's own ends).
  covers(top, view) {
    const rows = this.body.rows;
    if (rows.length === 0) {
      return this.result.length === 0;
    }
    const first = Number(rows[0].getAttribute("aria-rowindex")) - 2;
    const last = Number(rows[rows.length - 1].getAttribute("aria-rowindex")) - 2;
    const above = first === 0 || rows[0].getBoundingClientRect().top < -view * SLACK;
    const below =
      last === this.result.length - 1 || rows[rows.length - 1].getBoundingClientRect().bottom > view * (1 + SLACK);
    return above && below && top < view;
  }

  // The page's height follows the table a frame later. A change of the page's
  // height costs the engine about a frame's time of its own, so a keystroke's
  // frame shows the new rows and count, and the next one the new scroll length.
  sizeLater() {
    if (this.sizing) {
      return;
    }
    this.sizing = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        this.sizing = false;
        const section = this.sizer.parentElement.getBoundingClientRect().top;
        const rows = this.table.tHead.getBoundingClientRect().bottom - section;
        const height = Math.ceil(rows + this.offset(this.result.length) + BELOW_PX) + "px";
        if (this.sizer.style.height !== height) {
          this.sizer.style.height = height;
        }
      }, 0),
    );
  }

  // Puts the rows of positions first..last-1 into the body, in order, reusing
  // the elements of rows already there and of rows that left.
  draw(first, last) {
    const wanted = new Set(this.result.subarray(first, last));
    const free = [];
    for (const [row, tr] of this.drawn) {
      if (!wanted.has(row)) {
        free.push(tr);
      }
    }
    const drawn = new Map();
    let reuse = 0;
    for (let p = first; p < last; p++) {
      const row = this.result[p];
      let tr = this.drawn.get(row);
      if (tr === undefined) {
        tr = reuse < free.length ? free[reuse++] : (this.spare.pop() ?? newRow());
        this.fill(tr, row);
      }
      const index = String(p + 2);
      if (tr.getAttribute("aria-rowindex") !== index) {
        tr.setAttribute("aria-rowindex", index);
      }
      const hit = this.marked !== null && this.marked.has(row);
      if (tr.classList.contains("hit") !== hit) {
        tr.classList.toggle("hit", hit);
      }
      drawn.set(row, tr);
    }
    let cursor = this.body.firstChild;
    for (const tr of drawn.values()) {
      if (tr === cursor) {
        cursor = cursor.nextSibling;
      } else {
        this.body.insertBefore(tr, cursor);
      }
    }
    while (cursor !== null) {
      const next = cursor.nextSibling;
      cursor.remove();
      this.spare.push(cursor);
      cursor = next;
    }
    this.drawn = drawn;
  }

  fill(tr, row) {
    if (this.rowOf.get(tr) === row) {
      return;
    }
    this.rowOf.set(tr, row);
    const { sku, part, price, stock } = this.catalog.row(row);
    const cells = tr.cells;
    setText(cells[0], sku);
    setText(cells[1], part);
    setText(cells[2], price);
    setText(cells[3], stock);
  }

  // Each drawn row's height is the distance from its top to the next one's.
  // True when these were the first rows measured, which set the estimate.
  measure() {
    const rows = [...this.drawn.entries()];
    if (rows.every(([row]) => this.heights[row] !== 0)) {
      return false;
    }
    const boxes = rows.map(([, tr]) => tr.getBoundingClientRect());
    const tops = boxes.map((box) => box.top);
    tops.push(boxes.at(-1)?.bottom ?? 0);
    let total = 0;
    let measured = 0;
    rows.forEach(([row], k) => {
      // Nothing laid out (a hidden page) measures 0: left unknown.
      const height = tops[k + 1] - tops[k];
      if (height > 0) {
        this.heights[row] = height;
        total += height;
        measured++;
      }
    });
    if (this.estimated || measured === 0) {
      return false;
    }
    this.estimate = total / measured;
    this.estimated = true;
    return true;
  }
}

// Scanner mode on this page: the keys of a scanner's burst, told from typing by
// the same decoder as on the site's pages, are kept out of the search field
// and the decoded code is looked up in the saved catalog. The decoder withholds
// a burst's characters only from the fourth on, so the field and the table are
// put back as `taken` found them at the burst's first. Returns the page's
// `window.__vlm`.
function scanKeys({ taken, restore, scan }) {
  const wedge = new Wedge();
  let on = false;
  let before = null;
  window.addEventListener(
    "keydown",
    (event) => {
      if (!on || typeof event.key !== "string" || event.ctrlKey || event.metaKey || event.altKey) {
        return;
      }
      const { code, swallow } = wedge.feed(event.key, event.timeStamp);
      if (swallow) {
        event.preventDefault();
        event.stopPropagation();
        if (before !== null) {
          restore(before);
          before = null;
        }
      } else if (event.key.length === 1 && wedge.buf.length === 1) {
        // This character starts a candidate, and is not in the field yet.
        before = taken();
      }
      if (code !== null) {
        scan(code);
      }
    },
    true,
  );
  return {
    scanner(value) {
      on = value === true;
      wedge.reset();
      before = null;
    },
  };
}

let catalogOpened = false;

async function showOffline() {
  // The catalog is read, and the listeners attached, once per page.
  if (catalogOpened) {
    return;
  }
  catalogOpened = true;
  const saved = await window.__velmoraShell.invoke("cached_products", {});
  const products = saved.items;

  byId("connecting").hidden = true;
  byId("offline").hidden = false;
  byId("note").textContent = noteText(navigator.onLine, savedAt(saved.at));
  byId("empty").hidden = products.length !== 0;

  const q = byId("q");
  const count = byId("count");
  const line = byId("scan");
  const catalog = new Catalog(products);
  const view = new TableView(byId("rows").closest("table"), byId("rows"), catalog);

  function show(result, marked = null) {
    view.show(result, marked);
    count.textContent = countText(result.length);
  }

  // The newest query wins: a search still running when the next key arrives is
  // dropped, and only a finished search reaches the table.
  let current = null;
  function find(query, then) {
    const search = catalog.search(query);
    current = search;
    const slice = () => {
      if (current !== search) {
        return;
      }
      if (!search.step(performance.now() + SLICE_MS)) {
        setTimeout(slice, 0);
        return;
      }
      current = null;
      then(search.result);
    };
    slice();
  }

  function render() {
    line.textContent = "";
    find(q.value, (result) => show(result));
  }

  const scanning = scanKeys({
    // The field and the table as a burst's first character found them.
    taken() {
      return {
        value: q.value,
        start: q.selectionStart,
        end: q.selectionEnd,
        scroll: window.scrollY,
        result: current === null ? view.result : null,
        marked: view.marked,
      };
    },
    restore(before) {
      if (q.value === before.value) {
        return;
      }
      q.value = before.value;
      q.setSelectionRange(before.start, before.end);
      line.textContent = "";
      const back = (result, marked) => {
        show(result, marked);
        window.scrollTo(0, before.scroll);
      };
      if (before.result === null) {
        find(q.value, (result) => back(result, null));
      } else {
        current = null;
        back(before.result, before.marked);
      }
    },
    // A scan is no keystroke: its search runs to the end at once.
    scan(code) {
      const search = catalog.search(code);
      search.step(Infinity);
      const result = search.result;
      if (result.length === 0) {
        line.textContent = "No saved part " + code;
        return;
      }
      const lower = code.toLowerCase();
      const exact = result.filter((i) => catalog.isSku(i, lower));
      const ordered = new Int32Array(result.length);
      ordered.set(exact);
      ordered.set(
        result.filter((i) => !catalog.isSku(i, lower)),
        exact.length,
      );
      current = null;
      q.value = code;
      line.textContent = "";
      if (byId("rows").closest("table").tHead.getBoundingClientRect().bottom < 0) {
        window.scrollTo(0, 0);
      }
      show(ordered, new Set(exact));
    },
  });
  // The menu's toggle reaches this page through window.__vlm, as it reaches the
  // site's; a toggle made before the mode is known here outranks the answer.
  let toggled = false;
  window.__vlm = {
    scanner(on) {
      toggled = true;
      scanning.scanner(on);
    },
  };
  window.__velmoraShell.invoke("scanner_mode", {}).then(
    (on) => {
      if (!toggled) {
        scanning.scanner(on === true);
      }
    },
    () => {},
  );

  q.addEventListener("input", render);
  byId("retry").addEventListener("click", () => {
    connect(true).catch(() => {});
  });
  window.addEventListener("scroll", () => view.update(), { passive: true });
  window.addEventListener("resize", () => view.resized());
  show(catalog.everything());
  q.focus();

  // Search keys for every row, made after the first frame, in slices.
  const prepare = () => {
    if (!catalog.prepare(performance.now() + SLICE_MS)) {
      setTimeout(prepare, 0);
    }
  };
  requestAnimationFrame(() => setTimeout(prepare, 0));
}

// `probe`: a probe already under way for this attempt.
async function connect(force, probe = undefined) {
  if (!force && new URLSearchParams(location.search).has("offline")) {
    await showOffline();
    return;
  }
  byId("connecting").hidden = false;
  if (await (probe ?? reachable())) {
    // Replace, so Back from the workspace does not return to this page.
    location.replace(SITE + "/workspace");
    return;
  }
  if (byId("offline").hidden) {
    await showOffline();
  } else {
    byId("connecting").hidden = true;
  }
}

// The script is loaded async, so it may run before the body is parsed: the
// probe starts at once, the page is touched once the document is parsed.
const firstProbe = new URLSearchParams(location.search).has("offline") ? undefined : reachable();
const parsed =
  document.readyState === "loading"
    ? new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve, { once: true }))
    : Promise.resolve();
parsed.then(() => connect(false, firstProbe)).catch(() => {});
