// The local page: hands the window to the site when it answers, otherwise
// shows the saved catalog.
// Takes: SITE (the build); byId, showOffline (offline/saved_catalog.js)
// Gives: nothing

const PROBE_MS = 6000;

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

const retry = () => {
  connect(true).catch(() => {});
};

// `probe`: a probe already under way for this attempt.
async function connect(force, probe = undefined) {
  if (!force && new URLSearchParams(location.search).has("offline")) {
    await showOffline(retry);
    return;
  }
  byId("connecting").hidden = false;
  if (await (probe ?? reachable())) {
    // Replace, so Back from the workspace does not return to this page.
    location.replace(SITE + "/workspace");
    return;
  }
  if (byId("offline").hidden) {
    await showOffline(retry);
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
