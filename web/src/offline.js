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

// Rows keep their elements, so a keystroke only regroups existing nodes.
const rowElements = new WeakMap();

function rowElement(row) {
  let tr = rowElements.get(row);
  if (tr === undefined) {
    tr = document.createElement("tr");
    for (const [text, className] of [
      [row.sku, "mono"],
      [row.part, ""],
      [row.price, "num"],
      [row.stock, ""],
    ]) {
      const td = document.createElement("td");
      if (className !== "") {
        td.className = className;
      }
      td.textContent = text;
      tr.appendChild(td);
    }
    rowElements.set(row, tr);
  }
  return tr;
}

function render(products) {
  const body = byId("rows");
  const fragment = document.createDocumentFragment();
  for (const row of rows(products, byId("q").value)) {
    fragment.appendChild(rowElement(row));
  }
  body.replaceChildren(fragment);
  byId("empty").hidden = products.length !== 0;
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

  const q = byId("q");
  q.addEventListener("input", () => render(products));
  byId("retry").addEventListener("click", () => {
    connect(true).catch(() => {});
  });
  render(products);
  q.focus();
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
