// The rows of a search result, shown a screenful at a time.
// Takes: nothing
// Gives: TableView

// While scrolling, rows are added at the edge the view approaches once fewer
// than LEAD viewport heights of them remain beyond it, and taken out beyond
// KEEP heights on the other side: each frame then lays out only the row or
// two that come into reach. A new result, or a jump to rows not drawn, draws
// just the rows in view.
const LEAD = 0.25;
const KEEP = 1;
// A row's height before any row was measured. Long texts make rows of several
// lines: guessing high draws a few rows too few, which the first table adds
// once it has measured them; guessing low would lay out far too many.
const FIRST_GUESS_PX = 120;
// How long after the frame that drew new rows their heights are read.
const SETTLE_MS = 50;
// How long the page must not have scrolled before the table is changed from
// outside a scroll event.
const QUIET_MS = 100;
// Space below the table, as the page's own padding gives it.
const BELOW_PX = 32;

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

// Shows a search result a screenful at a time. Only the rows in and near the
// viewport are in the document, each with its aria-rowindex, and the table's
// aria-rowcount gives the full count. The rows' body is moved down by a
// transform to where its first row belongs (moving it lays nothing out), and
// an empty box beside the table makes the page as tall as the whole table, so
// it scrolls over all of it. Rows not measured yet count at an estimate.
class TableView {
  constructor(table, body, catalog) {
    this.table = table;
    this.body = body;
    this.catalog = catalog;
    // Per catalog row, its height at the current table width; 0 until measured.
    this.heights = new Float64Array(catalog.size);
    // Fixed once rows were measured, so that undrawn rows keep their places.
    this.estimate = FIRST_GUESS_PX;
    this.estimated = false;
    this.result = new Int32Array(0);
    this.marked = null;
    // offsets[p]: the top of the row at position p below the header, for p
    // below `valid`; the rest is summed up again when needed.
    this.offsets = new Float64Array(catalog.size + 1);
    this.valid = 0;
    // The position of the body's first row, and the body's translation.
    this.first = 0;
    this.shift = 0;
    // What the view was to follow the rows in it by and could not yet (px).
    this.drift = 0;
    this.rowOf = new WeakMap();
    this.spare = [];
    this.sizer = document.createElement("div");
    this.sizer.className = "sizer";
    this.sizer.setAttribute("aria-hidden", "true");
    table.after(this.sizer);
    this.settling = false;
    this.unsettled = false;
    // When the page last scrolled (performance.now()).
    this.scrolledAt = -Infinity;
    // The height the box was last given, and whether a new result waits for its own.
    this.sized = 0;
    this.heightDue = true;
    table.tHead.rows[0].setAttribute("aria-rowindex", "1");
    this.width = table.clientWidth;
  }

  // A new result; rows in `marked` are highlighted. Only the rows in view are
  // drawn in this frame; the page's new height follows after it.
  show(result, marked = null) {
    this.result = result;
    this.marked = marked;
    this.valid = 0;
    this.heightDue = true;
    this.table.setAttribute("aria-rowcount", String(result.length + 1));
    const view = this.viewport();
    // A table shorter than the page is scrolled: the page will end where it
    // ends, so the view goes up there now.
    const total = this.offsetsOf()[result.length];
    const over = Math.min(view.from, view.to - total - BELOW_PX);
    if (over > 0) {
      window.scrollBy(0, -over);
      view.from -= over;
      view.to -= over;
    }
    this.redraw(view);
    // Before any row was measured the guess may leave the view short of rows:
    // their heights are read now (a layout the frame would make anyway), and
    // the view filled.
    if (!this.estimated && this.measure()) {
      this.scrolled(0);
    }
    this.settleLater();
  }

  // Heights measured at another width no longer hold.
  resized() {
    const width = this.table.clientWidth;
    if (width !== this.width) {
      this.width = width;
      this.heights.fill(0);
      this.estimated = false;
      this.show(this.result, this.marked);
    }
  }

  // The viewport in the rows' coordinates: 0 is the top of the first row.
  viewport() {
    const top = this.table.tHead.getBoundingClientRect().bottom;
    return { from: -top, to: window.innerHeight - top };
  }

  offsetsOf() {
    const n = this.result.length;
    const offsets = this.offsets;
    if (this.valid <= n) {
      let p = this.valid;
      let y = p === 0 ? 0 : offsets[p - 1] + this.height(p - 1);
      for (; p < n; p++) {
        offsets[p] = y;
        y += this.height(p);
      }
      offsets[n] = y;
      this.valid = n + 1;
    }
    return offsets;
  }

  height(p) {
    return this.heights[this.result[p]] || this.estimate;
  }

  // The position of the row that spans `y`, or the nearest one.
  at(y) {
    const offsets = this.offsetsOf();
    let lo = 0;
    let hi = Math.max(0, this.result.length - 1);
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (offsets[mid] <= y) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }

  // Draws the rows of `view` (at least one) into the rows already there, in
  // place: a row that shows the same catalog row as before is left alone.
  redraw({ from, to }) {
    const n = this.result.length;
    const offsets = this.offsetsOf();
    const first = this.at(Math.max(0, from));
    const rows = this.body.rows;
    let k = 0;
    for (let p = first; p < n && (k === 0 || offsets[p] < to); p++, k++) {
      this.fill(k < rows.length ? rows[k] : this.body.appendChild(this.newRow()), p);
    }
    while (rows.length > k) {
      this.spare.push(this.body.removeChild(this.body.lastChild));
    }
    this.first = first;
    this.move(offsets[first]);
  }

  // Scrolled: rows come in at the edge the view approaches (`lead` pixels
  // ahead of it) and leave beyond the other; a view with none of the rows
  // drawn is drawn anew.
  scrolled(lead = window.innerHeight * LEAD) {
    const n = this.result.length;
    const view = this.viewport();
    const offsets = this.offsetsOf();
    const rows = this.body.rows;
    let end = this.first + rows.length;
    if (rows.length === 0 || offsets[end] <= view.from || offsets[this.first] >= view.to) {
      if (n > 0) {
        this.redraw(view);
        this.settleLater();
      }
      return;
    }
    const keep = window.innerHeight * KEEP;
    let changed = false;
    for (; end < n && offsets[end] < view.to + lead; end++) {
      this.fill(this.body.appendChild(this.takeRow(offsets[this.first + 1] < view.from - keep)), end);
      changed = true;
    }
    const above = this.first;
    let unmeasured = false;
    while (this.first > 0 && offsets[this.first] > view.from - lead) {
      const p = --this.first;
      const tr = rows.length > 1 && offsets[end - 1] > view.to + keep ? this.body.lastChild : this.newRow();
      if (tr.parentNode !== null) {
        end--;
      }
      this.fill(this.body.insertBefore(tr, this.body.firstChild), p);
      unmeasured ||= this.heights[this.result[p]] === 0;
      changed = true;
    }
    while (rows.length > 1 && offsets[this.first + 1] < view.from - keep) {
      this.spare.push(this.body.removeChild(this.body.firstChild));
      this.first++;
      changed = true;
    }
    while (rows.length > 1 && offsets[end - 1] > view.to + keep) {
      this.spare.push(this.body.removeChild(this.body.lastChild));
      end--;
      changed = true;
    }
    this.move(offsets[this.first]);
    if (unmeasured && above - this.first < rows.length) {
      this.anchor(above - this.first, offsets[above] - offsets[this.first]);
    }
    if (changed) {
      this.settleLater();
    }
  }

  // Rows put in above the view at a guessed height push the rows in view
  // down by what the guess missed: the view follows them, so they stay put.
  // The page scrolls by whole pixels: the fraction left over is carried to
  // the next time, so that it never adds up.
  anchor(count, thought) {
    const rows = this.body.rows;
    const moved = rows[count].getBoundingClientRect().top - rows[0].getBoundingClientRect().top - thought;
    this.measure();
    const wanted = this.drift + moved;
    const from = window.scrollY;
    if (Math.abs(wanted) >= 0.5) {
      window.scrollBy(0, wanted);
    }
    // More than a pixel left: the page's edge stopped the scroll; nothing to carry.
    const left = wanted - (window.scrollY - from);
    this.drift = Math.abs(left) < 1 ? left : 0;
  }

  // The first row drawn, when it is far behind the view (taken out for
  // reuse), or a spare or new one.
  takeRow(first) {
    if (first && this.body.rows.length > 1) {
      this.first++;
      return this.body.removeChild(this.body.firstChild);
    }
    return this.newRow();
  }

  newRow() {
    return this.spare.pop() ?? newRow();
  }

  move(y) {
    if (y !== this.shift) {
      this.shift = y;
      // Through the CSSOM: the page's policy refuses style attributes in markup.
      this.body.style.transform = y === 0 ? "" : `translateY(${y}px)`;
    }
  }

  fill(tr, p) {
    const row = this.result[p];
    if (this.rowOf.get(tr) !== row) {
      this.rowOf.set(tr, row);
      const { sku, part, price, stock } = this.catalog.row(row);
      const cells = tr.cells;
      setText(cells[0], sku);
      setText(cells[1], part);
      setText(cells[2], price);
      setText(cells[3], stock);
    }
    const index = String(p + 2);
    if (tr.getAttribute("aria-rowindex") !== index) {
      tr.setAttribute("aria-rowindex", index);
    }
    const hit = this.marked !== null && this.marked.has(row);
    if (tr.classList.contains("hit") !== hit) {
      tr.classList.toggle("hit", hit);
    }
  }

  // A little after the frame that drew new rows, when reading the layout
  // costs nothing: their heights, the rows the view still lacks if they were
  // shorter than thought, and the page's height. A change of the page's
  // height costs the engine a frame's time of its own (10-15 ms here at
  // times): it waits until the new rows are on screen, and while scrolling
  // it is made only when it is far off or the table's end is near. A frame
  // asked for from a task between frames was seen to be drawn at once, ahead
  // of the tasks already waiting: so this waits SETTLE_MS, and asks for a
  // frame only from where one is drawn anyway (an input or scroll handler).
  settleLater() {
    if (this.settling) {
      this.unsettled = true;
      return;
    }
    this.settling = true;
    requestAnimationFrame(() => setTimeout(() => this.settle(), SETTLE_MS));
  }

  settle() {
    this.unsettled = false;
    const measured = this.measure();
    // While the page scrolls, the next scroll event draws with the heights just
    // read: a change made from this task would have the engine draw a frame of
    // its own at once, beside the scroll's. The rest waits for a pause.
    if (performance.now() - this.scrolledAt < QUIET_MS) {
      setTimeout(() => this.settle(), QUIET_MS);
      return;
    }
    const section = this.sizer.parentElement.getBoundingClientRect().top;
    const rows = this.table.tHead.getBoundingClientRect().bottom - section;
    const seen = this.viewport().to;
    if (measured) {
      this.scrolled(0);
    }
    this.size(rows, seen);
    if (this.unsettled) {
      setTimeout(() => this.settle(), SETTLE_MS);
    } else {
      this.settling = false;
    }
  }

  // Gives the box beside the table the whole table's height; `rows` is where
  // the rows start in the section, `seen` the bottom of the view.
  size(rows, seen) {
    const total = this.offsetsOf()[this.result.length];
    const height = Math.ceil(rows + total + BELOW_PX);
    const view = window.innerHeight;
    const off = Math.abs(height - this.sized);
    if (off > 0 && (this.heightDue || off >= view || seen + 2 * view >= total)) {
      this.sized = height;
      this.heightDue = false;
      this.sizer.style.height = height + "px";
    }
  }

  // Each drawn row's height is the distance from its top to the next one's
  // (the last one's, only at the table's end). True when a height was new.
  measure() {
    const rows = this.body.rows;
    const count = rows.length;
    let todo = false;
    for (let k = 0; k < count && !todo; k++) {
      todo = this.heights[this.result[this.first + k]] === 0;
    }
    if (!todo) {
      return false;
    }
    const tops = Array.from(rows, (tr) => tr.getBoundingClientRect().top);
    const last = this.first + count === this.result.length;
    if (last) {
      tops.push(rows[count - 1].getBoundingClientRect().bottom);
    }
    let total = 0;
    let measured = 0;
    for (let k = 0; k + 1 < tops.length; k++) {
      // Nothing laid out (a hidden page) measures 0: left unknown.
      const height = tops[k + 1] - tops[k];
      const p = this.first + k;
      const row = this.result[p];
      if (height > 0 && this.heights[row] === 0) {
        if (height !== this.estimate) {
          this.valid = Math.min(this.valid, p + 1);
        }
        this.heights[row] = height;
        total += height;
        measured++;
      }
    }
    if (measured === 0) {
      return false;
    }
    if (!this.estimated) {
      this.estimate = total / measured;
      this.estimated = true;
      this.valid = 0;
    }
    return true;
  }
}
