// The offline page's words: the note above the table and the count of parts.
// Takes: _, n_, LOCALE (l10n.js)
// Gives: savedAt, noteText, countText, catalogTitle

// Made on first use, as the prices' (see offline/catalog.js).
let dateFormat = null;
let countFormat = null;

// A save time the date parser cannot read is left out of the note.
function savedAt(at) {
  if (at === "") {
    return "";
  }
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) {
    return "";
  }
  dateFormat ??= new Intl.DateTimeFormat(LOCALE.formats, { dateStyle: "medium", timeStyle: "short" });
  return dateFormat.format(date);
}

function noteText(online, time) {
  if (online) {
    return _("The parts you viewed most recently, saved on this computer.");
  }
  if (time === "") {
    return _(
      "You are offline. These are the parts you viewed most recently. Prices are base prices from then; your price and stock may differ, so check online before ordering.",
    );
  }
  return _(
    "You are offline. These are the parts you viewed most recently, last saved %s. Prices are base prices from then; your price and stock may differ, so check online before ordering.",
  ).replace("%s", time);
}

// The document's title once the catalog shows, so that a screen reader and
// the window's document name this page apart from the others.
function catalogTitle() {
  return _("Saved catalog — Velmora");
}

function countText(n) {
  countFormat ??= new Intl.NumberFormat(LOCALE.formats);
  return n_("%s part", "%s parts", n).replace("%s", countFormat.format(n));
}
