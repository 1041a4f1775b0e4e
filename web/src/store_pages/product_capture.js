// Product capture: each product page the site shows is remembered in the
// recent list and its details are saved for the offline catalog.
// Takes: SITE (the build); readStore, writeStore (store_pages/storage.js); invoke (store_pages/commands.js)
// Gives: productSlug, remember, setUpProductCapture

const PRODUCT_PATH = /^\/products\/([a-z0-9-]{1,120})\/?$/;
const RECENT_MAX = 20;
const RECENT_KEY = "vlm.desktop.recent";

// The product slug of a site path, or null when the path is not a product page.
function productSlug(path) {
  const match = PRODUCT_PATH.exec(path);
  return match === null ? null : match[1];
}

// The recent list with slug first, no repeats, at most max entries.
function remember(list, slug, max = RECENT_MAX) {
  return [slug, ...list.filter((entry) => entry !== slug)].slice(0, max);
}

function readRecent() {
  const raw = readStore(RECENT_KEY);
  if (raw === null) {
    return [];
  }
  try {
    const list = JSON.parse(raw);
    return Array.isArray(list) ? list : null;
  } catch {
    return null;
  }
}

// Kept alive, as the notice poller's requests are: a navigation never cancels it.
async function capture(slug) {
  const response = await fetch(SITE + "/api/desktop/products?slugs=" + slug, { cache: "no-store", keepalive: true });
  if (!response.ok) {
    return;
  }
  const answer = await response.json();
  if (!Array.isArray(answer.data)) {
    return;
  }
  if (answer.data.length > 0) {
    await invoke("cache_products", { items: answer.data, at: answer.at });
  }
}

// Follows the page's address through the site's own navigations. Returns what
// is left to do once the document is parsed.
function setUpProductCapture() {
  let lastPath = "";

  function checkPath() {
    const path = location.pathname;
    if (path === lastPath) {
      return;
    }
    lastPath = path;
    const slug = productSlug(path);
    if (slug === null) {
      return;
    }
    // A stored value that is not a list is left alone; it must not keep the
    // product out of the saved catalog.
    const recent = readRecent();
    if (recent !== null) {
      writeStore(RECENT_KEY, JSON.stringify(remember(recent, slug)));
    }
    capture(slug).catch(() => {});
  }

  for (const name of ["pushState", "replaceState"]) {
    const original = history[name];
    history[name] = function (...args) {
      const result = original.apply(this, args);
      queueMicrotask(checkPath);
      return result;
    };
  }
  window.addEventListener("popstate", checkPath);
  return checkPath;
}
