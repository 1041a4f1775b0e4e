// What the offline page's table shows: the newest search's result, with the
// count of its parts.
// Takes: countText (offline/texts.js)
// Gives: SLICE_MS, Results

// A slice of a search or of the catalog's preparation, so that keys and
// frames get in between.
const SLICE_MS = 6;

class Results {
  constructor(catalog, view, count) {
    this.catalog = catalog;
    this.view = view;
    this.count = count;
    this.current = null;
  }

  // Rows in `marked` are highlighted.
  show(result, marked = null) {
    this.view.show(result, marked);
    // The engine tells assistive technology of a live region's change only when
    // a paragraph is added to it, not when its text changes: each count comes
    // as a paragraph of its own, so that every change is announced.
    const text = countText(result.length);
    if (this.count.textContent !== text) {
      const said = document.createElement("p");
      said.textContent = text;
      this.count.replaceChildren(said);
    }
  }

  // The newest query wins: a search still running when the next key arrives is
  // dropped, and only a finished search reaches `then`.
  find(query, then) {
    const search = this.catalog.search(query);
    this.current = search;
    const slice = () => {
      if (this.current !== search) {
        return;
      }
      if (!search.step(performance.now() + SLICE_MS)) {
        setTimeout(slice, 0);
        return;
      }
      this.current = null;
      then(search.result);
    };
    slice();
  }

  // Whether a search is still under way.
  get searching() {
    return this.current !== null;
  }

  drop() {
    this.current = null;
  }
}
