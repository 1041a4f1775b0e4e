// The desktop's part of the site's pages: scanner mode, product capture, the
// offline banner and desktop notices. Runs at document start of every top-level
// document of the window and acts only on the site's own documents.

const POLL_MS = 60000;

const ID_KEY = "vlm.desktop.id";
const AFTER_KEY = "vlm.desktop.after";
const RECENT_KEY = "vlm.desktop.recent";
const DEVICE_ID = /^desktop:[0-9a-f-]{36}$/;

const BADGE_TEXT = "Scanner mode: scan a label to look it up";
const BADGE_STYLE =
  "position:fixed;left:16px;bottom:16px;z-index:2147483647;padding:8px 12px;border-radius:8px;background:#17181B;color:#fff;font:500 13px/1.3 system-ui,sans-serif;border:1px solid #5B8CFF;";
const BANNER_STYLE =
  "position:fixed;inset:0 0 auto 0;z-index:2147483647;padding:12px 16px;background:#17181B;color:#fff;font:500 14px/1.4 system-ui,sans-serif;display:flex;gap:12px;align-items:center;flex-wrap:wrap;";
const BANNER_BUTTON_STYLE =
  "min-height:44px;padding:0 12px;border-radius:8px;border:1px solid #F2C46A;background:transparent;color:#fff;font:inherit;cursor:pointer;";

function isTopFrame() {
  try {
    return window.top === window;
  } catch {
    return false;
  }
}

// Storage can be disabled or full; the page must never see that.
function readStore(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStore(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Ignored: nothing here is worth disturbing the page for.
  }
}

// Outside the application there is no shell: every command then answers null.
function invoke(cmd, args = {}) {
  const shell = window.__velmoraShell;
  if (!shell || typeof shell.invoke !== "function") {
    return Promise.resolve(null);
  }
  try {
    return Promise.resolve(shell.invoke(cmd, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

function randomUuid() {
  if (typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  // RFC 9562 version 4: random bits with the version and variant fields set.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
}

function deviceId() {
  const stored = readStore(ID_KEY);
  if (stored !== null && DEVICE_ID.test(stored)) {
    return stored;
  }
  const id = "desktop:" + randomUuid().toLowerCase();
  writeStore(ID_KEY, id);
  return id;
}

function takesText(target) {
  return (
    target instanceof Element && (target.isContentEditable === true || target.matches("input, textarea, select"))
  );
}

function start() {
  const wedge = new Wedge();
  let scanner = false;
  let badge = null;
  let banner = null;
  let lastPath = "";

  // Styles go through the CSSOM: a style attribute would be refused by a site
  // policy without 'unsafe-inline'.
  function styled(tag, css) {
    const element = document.createElement(tag);
    element.style.cssText = css;
    return element;
  }

  function updateBadge() {
    const body = document.body;
    if (!body) {
      return;
    }
    if (scanner && badge === null) {
      badge = styled("div", BADGE_STYLE);
      badge.setAttribute("role", "status");
      badge.textContent = BADGE_TEXT;
      body.append(badge);
      body.style.paddingBottom = badge.getBoundingClientRect().height + 32 + "px";
    } else if (!scanner && badge !== null) {
      badge.remove();
      badge = null;
      body.style.paddingBottom = "";
    }
  }

  function onKeyDown(event) {
    if (!scanner || typeof event.key !== "string") {
      return;
    }
    // Chords and typing into text fields belong to the page, and leave the decoder as it was.
    if (event.ctrlKey || event.metaKey || event.altKey || takesText(event.target)) {
      return;
    }
    const { code, swallow } = wedge.feed(event.key, event.timeStamp);
    if (swallow) {
      event.preventDefault();
      event.stopPropagation();
    }
    if (code !== null) {
      location.assign("/workspace/scan?code=" + encodeURIComponent(code));
    }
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

  async function capture(slug) {
    const response = await fetch(SITE + "/api/desktop/products?slugs=" + slug, { cache: "no-store" });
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

  function onOffline() {
    if (banner !== null || !document.body) {
      return;
    }
    banner = styled("div", BANNER_STYLE);
    banner.setAttribute("role", "alert");
    const button = styled("button", BANNER_BUTTON_STYLE);
    button.type = "button";
    button.textContent = "Open the saved catalog";
    button.addEventListener("click", () => {
      invoke("open_offline").catch(() => {});
    });
    banner.append("You are offline. ", button);
    document.body.append(banner);
  }

  function onOnline() {
    if (banner !== null) {
      banner.remove();
      banner = null;
    }
  }

  async function poll() {
    try {
      const cursor = readStore(AFTER_KEY);
      const query = cursor ? "?after=" + cursor : "";
      const response = await fetch(SITE + "/api/desktop/notices" + query, { cache: "no-store" });
      if (response.status === 401) {
        return;
      }
      if (response.ok) {
        const answer = await response.json();
        if (Array.isArray(answer.data)) {
          // One at a time; a failure leaves the cursor before the whole batch.
          for (const notice of answer.data) {
            await invoke("notify", { title: notice.title, body: notice.body });
          }
          writeStore(AFTER_KEY, String(answer.latest));
        }
      }
    } catch {
      // The same batch is asked for again next time.
    }
    setTimeout(poll, POLL_MS);
  }

  async function startPoller() {
    let version;
    try {
      const result = await invoke("app_version");
      version = result == null ? "0" : String(result);
    } catch {
      return;
    }
    try {
      const response = await fetch(SITE + "/api/desktop/device", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ id: deviceId(), version }),
      });
      if (!response.ok) {
        return;
      }
    } catch {
      return;
    }
    await poll();
  }

  function onReady() {
    updateBadge();
    checkPath();
    startPoller().catch(() => {});
  }

  window.addEventListener("keydown", onKeyDown, true);

  window.__vlm = {
    scanner(on) {
      scanner = on === true;
      wedge.reset();
      updateBadge();
    },
  };

  invoke("scanner_mode").then(
    (result) => window.__vlm.scanner(result === true),
    () => {},
  );

  for (const name of ["pushState", "replaceState"]) {
    const original = history[name];
    history[name] = function (...args) {
      const result = original.apply(this, args);
      queueMicrotask(checkPath);
      return result;
    };
  }
  window.addEventListener("popstate", checkPath);

  window.addEventListener("offline", onOffline);
  window.addEventListener("online", onOnline);

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", onReady, { once: true });
  } else {
    onReady();
  }
}

if (location.origin === SITE && isTopFrame() && !("__vlm" in window)) {
  start();
}
