// The saved catalog on the offline page: the note on how old it is, the search
// field, the table of parts and scanner mode.
// Takes: Catalog (offline/catalog.js); TableView (offline/table_view.js); savedAt, noteText, catalogTitle (offline/texts.js)
// Takes: SLICE_MS, Results (offline/results.js); setUpScannerMode (offline/scanner_mode.js)
// Gives: byId, showOffline

const byId = (id) => document.getElementById(id);

let catalogOpened = false;

// Shows the saved catalog; `retry` is what Try again does.
async function showOffline(retry = () => {}) {
  // The catalog is read, and the listeners attached, once per page.
  if (catalogOpened) {
    return;
  }
  catalogOpened = true;
  const saved = await window.__velmoraShell.invoke("cached_products", {});
  const products = saved.items;

  byId("connecting").hidden = true;
  byId("offline").hidden = false;
  document.title = catalogTitle();
  byId("note").textContent = noteText(navigator.onLine, savedAt(saved.at));
  byId("empty").hidden = products.length !== 0;

  const q = byId("q");
  const line = byId("scan");
  const catalog = new Catalog(products);
  const view = new TableView(byId("rows").closest("table"), byId("rows"), catalog);
  const results = new Results(catalog, view, byId("count"));

  setUpScannerMode({ q, line, catalog, view, results });

  q.addEventListener("input", () => {
    if (line.firstChild !== null) {
      line.textContent = "";
    }
    results.find(q.value, (result) => results.show(result));
  });
  byId("retry").addEventListener("click", retry);
  window.addEventListener(
    "scroll",
    () => {
      view.scrolledAt = performance.now();
      view.scrolled();
    },
    { passive: true },
  );
  window.addEventListener("resize", () => view.resized());
  results.show(catalog.everything());
  q.focus();

  // Search keys for every row, made after the first frame, in slices.
  const prepare = () => {
    if (!catalog.prepare(performance.now() + SLICE_MS)) {
      setTimeout(prepare, 0);
    }
  };
  requestAnimationFrame(() => setTimeout(prepare, 0));
}
