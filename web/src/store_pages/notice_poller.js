// Desktop notices: the program registers this computer with the site and asks
// it for new notices every minute, each shown as a desktop notification.
// Takes: SITE (the build); readStore, writeStore (store_pages/storage.js); invoke (store_pages/commands.js)
// Gives: setUpNoticePoller

// Both requests are kept alive: leaving the page does not cancel them. A request
// cancelled while its answer is awaited can crash the engine's network process
// with Debian 13's libsoup (3.6.5), and a clerk often moves on at once.
const POLL_MS = 60000;
const ID_KEY = "vlm.desktop.id";
const AFTER_KEY = "vlm.desktop.after";
const DEVICE_ID = /^desktop:[0-9a-f-]{36}$/;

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

async function poll() {
  try {
    const cursor = readStore(AFTER_KEY);
    const query = cursor ? "?after=" + cursor : "";
    const response = await fetch(SITE + "/api/desktop/notices" + query, { cache: "no-store", keepalive: true });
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
      keepalive: true,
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

// The poller starts once the document is parsed: returns that step.
function setUpNoticePoller() {
  return () => {
    startPoller().catch(() => {});
  };
}
