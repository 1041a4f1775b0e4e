// Scanner mode on the offline page: the keys of a scanner's burst, told from
// typing by the same decoder as on the site's pages, are kept out of the
// search field and the decoded code is looked up in the saved catalog. The
// decoder withholds a burst's characters only from the fourth on, so the field
// and the table are put back as the burst's first character found them.
// Takes: scanKeys (scan_decoder.js)
// Gives: setUpScannerMode

// `q` is the search field, `line` the line under it that says a code was not found.
function setUpScannerMode({ q, line, catalog, view, results }) {
  let before = null;

  // The field and the table as a burst's first character found them.
  function taken() {
    return {
      value: q.value,
      start: q.selectionStart,
      end: q.selectionEnd,
      scroll: window.scrollY,
      result: results.searching ? null : view.result,
      marked: view.marked,
    };
  }

  function restore() {
    if (q.value === before.value) {
      return;
    }
    q.value = before.value;
    q.setSelectionRange(before.start, before.end);
    line.textContent = "";
    const scroll = before.scroll;
    const back = (result, marked) => {
      results.show(result, marked);
      window.scrollTo(0, scroll);
    };
    if (before.result === null) {
      results.find(q.value, (result) => back(result, null));
    } else {
      results.drop();
      back(before.result, before.marked);
    }
  }

  // A scan is no keystroke: its search runs to the end at once.
  function scan(code) {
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
    results.drop();
    q.value = code;
    line.textContent = "";
    if (view.table.tHead.getBoundingClientRect().bottom < 0) {
      window.scrollTo(0, 0);
    }
    results.show(ordered, new Set(exact));
  }

  const keys = scanKeys({
    field: q,
    started() {
      before = taken();
    },
    withheld: restore,
    scanned: scan,
  });

  // The menu's toggle reaches this page through window.__vlm, as it reaches the
  // site's; a toggle made before the mode is known here outranks the answer.
  let toggled = false;
  window.__vlm = {
    scanner(on) {
      toggled = true;
      keys.on(on);
    },
  };
  window.__velmoraShell.invoke("scanner_mode", {}).then(
    (on) => {
      if (!toggled) {
        keys.on(on === true);
      }
    },
    () => {},
  );
}
