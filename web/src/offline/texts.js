// The offline page's words: the note above the table and the count of parts.
// Takes: nothing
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
  dateFormat ??= new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" });
  return dateFormat.format(date);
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

// The document's title once the catalog shows, so that a screen reader and
// the window's document name this page apart from the others.
function catalogTitle() {
  return "Saved catalog — Velmora";
}

function countText(n) {
  countFormat ??= new Intl.NumberFormat("en-US");
  return countFormat.format(n) + (n === 1 ? " part" : " parts");
}
