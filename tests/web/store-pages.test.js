"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { SITE, openBridge, response, flush } = require("./harness.js");

const UUID = /^desktop:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ON = { scanner_mode: () => true, app_version: () => "1.0.0" };

// Dispatches a keydown at the given time; tells whether the page saw it.
function press(page, target, key, time, modifiers = {}) {
  const { window } = page;
  let reached = false;
  const seen = () => {
    reached = true;
  };
  window.document.addEventListener("keydown", seen);
  const event = new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  Object.defineProperty(event, "timeStamp", { value: time });
  (target ?? window.document.body).dispatchEvent(event);
  window.document.removeEventListener("keydown", seen);
  return { reached, prevented: event.defaultPrevented };
}

function type(page, target, text, gap = 10, t0 = 1000, modifiers = {}) {
  return [...text, "Enter"].map((key, i) => press(page, target, key, t0 + i * gap, modifiers));
}

test("start rules: only the site's own top-level document, once", async (t) => {
  const cases = [
    { name: "another origin", url: "https://other.test/products/a" },
    { name: "the site's host over http", url: "http://store.velmora.test/products/a" },
    { name: "the site's host on another port", url: "https://store.velmora.test:8443/products/a" },
    { name: "the local page", url: "velmora://localhost/index.html" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openBridge({ url: c.url, shell: ON });
      assert.equal(page.window.__vlm, undefined);
      assert.deepEqual(page.invokes, []);
      assert.deepEqual(page.fetches, []);
    });
  }

  await t.test("a second run in the same document", async () => {
    const page = await openBridge({
      shell: ON,
      before(window) {
        window.__vlm = { scanner() {} };
      },
    });
    assert.deepEqual(page.invokes, []);
    assert.deepEqual(page.fetches, []);
  });
});

test("the only global the script adds is window.__vlm", async () => {
  let before;
  let added;
  await openBridge({
    shell: ON,
    before(window) {
      before = new Set(Object.getOwnPropertyNames(window));
    },
    atStart(window) {
      added = Object.getOwnPropertyNames(window).filter((name) => !before.has(name));
    },
  });
  assert.deepEqual(added, ["__vlm"]);
});

test("frames are left alone", async () => {
  const { JSDOM } = require("jsdom");
  const { bridgeText } = require("./harness.js");
  const dom = new JSDOM('<!doctype html><iframe id="f"></iframe>', { url: SITE + "/", runScripts: "outside-only" });
  const frame = dom.window.document.getElementById("f").contentWindow;
  const calls = [];
  frame.__velmoraShell = { invoke: (cmd) => (calls.push(cmd), Promise.resolve(null)) };
  frame.__site = { origin: SITE, pathname: "/products/a" };
  frame.eval(`(function (location) {\n${bridgeText()}\n})(window.__site);`);
  await flush();
  assert.equal(frame.__vlm, undefined);
  assert.deepEqual(calls, []);
});

test("scanner mode follows scanner_mode and window.__vlm.scanner", async () => {
  const page = await openBridge({ url: SITE + "/workspace", shell: ON });
  const { document } = page;
  const badge = () => document.querySelector('[role="status"]');

  assert.equal(typeof page.window.__vlm.scanner, "function");
  assert.ok(badge(), "badge shown once the body exists");
  assert.equal(badge().textContent, "Scanner mode: scan a label to look it up");
  assert.equal(badge().parentNode, document.body);
  assert.equal(badge().style.position, "fixed");
  assert.equal(badge().style.zIndex, "2147483647");
  assert.equal(badge().style.left, "16px");
  assert.equal(badge().style.bottom, "16px");
  assert.equal(document.body.style.paddingBottom, "32px");

  page.window.__vlm.scanner(true);
  assert.equal(document.querySelectorAll('[role="status"]').length, 1);

  page.window.__vlm.scanner(false);
  assert.equal(badge(), null);
  assert.equal(document.body.style.paddingBottom, "");
  const keys = type(page, null, "abcd");
  assert.ok(keys.every((k) => k.reached && !k.prevented), "keys untouched while off");
  assert.deepEqual(page.navigations, []);
});

test("scanner mode stays off unless the answer is exactly true", async (t) => {
  const answers = [
    ["false", () => false],
    ["a truthy text", () => "true"],
    ["a rejection", () => {
      throw new Error("refused");
    }],
  ];
  for (const [name, answer] of answers) {
    await t.test(name, async () => {
      const page = await openBridge({ shell: { scanner_mode: answer } });
      assert.equal(page.document.querySelector('[role="status"]'), null);
      assert.ok(type(page, null, "abcd").every((k) => k.reached));
      assert.deepEqual(page.errors, []);
    });
  }
  await t.test("no shell at all", async () => {
    const page = await openBridge({ shell: null });
    assert.equal(typeof page.window.__vlm.scanner, "function");
    assert.equal(page.document.querySelector('[role="status"]'), null);
  });
});

test("a scan navigates to the workspace look-up and is kept from the page", async () => {
  const page = await openBridge({ shell: ON });
  const keys = type(page, page.document.getElementById("plain"), "Ab.9_-");
  assert.deepEqual(
    keys.map((k) => k.reached),
    [true, true, true, false, false, false, false],
  );
  assert.deepEqual(
    keys.map((k) => k.prevented),
    [false, false, false, true, true, true, true],
  );
  assert.deepEqual(page.navigations, [{ how: "assign", url: "/workspace/scan?code=Ab.9_-" }]);
});

test("a person's typing and short runs are left to the page", async () => {
  const page = await openBridge({ shell: ON });
  assert.ok(type(page, null, "abcdef", 50).every((k) => k.reached && !k.prevented));
  const short = type(page, null, "abc", 10, 5000);
  assert.ok(short.every((k) => k.reached && !k.prevented), "three keys and their Enter reach the page");
  assert.deepEqual(page.navigations, []);
});

test("a fast run with a space swallows its tail and navigates nowhere", async () => {
  const page = await openBridge({ shell: ON });
  const keys = type(page, null, "ab cd");
  assert.deepEqual(
    keys.map((k) => k.prevented),
    [false, false, false, true, true, true],
  );
  assert.deepEqual(page.navigations, []);
});

test("a scanner's Shift before capitals does not break the scan", async () => {
  const page = await openBridge({ shell: ON });
  const results = [];
  let t = 1000;
  for (const ch of "AB12") {
    if (ch !== ch.toLowerCase()) {
      results.push(press(page, null, "Shift", (t += 4), { shiftKey: true }));
    }
    results.push(press(page, null, ch, (t += 4), { shiftKey: ch !== ch.toLowerCase() }));
  }
  results.push(press(page, null, "Enter", (t += 4)));
  assert.ok(results.filter((_, i) => i === 0 || i === 2).every((k) => k.reached && !k.prevented), "Shift reaches the page");
  assert.deepEqual(page.navigations, [{ how: "assign", url: "/workspace/scan?code=AB12" }]);
});

test("keys for text fields and chords are not decoded at all", async (t) => {
  const targets = ["field", "area", "choice", "editable", "inside"];
  for (const id of targets) {
    await t.test(`typed into #${id}`, async () => {
      const page = await openBridge({ shell: ON });
      const keys = type(page, page.document.getElementById(id), "abcdef");
      assert.ok(keys.every((k) => k.reached && !k.prevented));
      assert.deepEqual(page.navigations, []);
    });
  }
  for (const modifier of ["ctrlKey", "metaKey", "altKey"]) {
    await t.test(`with ${modifier} held`, async () => {
      const page = await openBridge({ shell: ON });
      const keys = type(page, null, "abcdef", 10, 1000, { [modifier]: true });
      assert.ok(keys.every((k) => k.reached && !k.prevented));
      assert.deepEqual(page.navigations, []);
    });
  }
  await t.test("a chord in the middle changes neither buffer nor time", async () => {
    const page = await openBridge({ shell: ON });
    press(page, null, "a", 1000);
    press(page, null, "b", 1010);
    press(page, null, "c", 1020);
    assert.equal(press(page, null, "x", 1030, { ctrlKey: true }).reached, true);
    assert.equal(press(page, null, "d", 1040).prevented, true);
    press(page, null, "Enter", 1050);
    assert.deepEqual(page.navigations, [{ how: "assign", url: "/workspace/scan?code=abcd" }]);
  });
});

test("calling scanner resets the decoder", async () => {
  const page = await openBridge({ shell: ON });
  press(page, null, "a", 1000);
  press(page, null, "b", 1010);
  press(page, null, "c", 1020);
  page.window.__vlm.scanner(true);
  assert.equal(press(page, null, "d", 1030).prevented, false);
  press(page, null, "Enter", 1040);
  assert.deepEqual(page.navigations, []);
});

const PRODUCT = { slug: "pad-1", name: "Pad", category: "Brakes", variants: [] };

function productRoute(answers = {}) {
  return (url) => {
    const slug = url.startsWith(SITE + "/api/desktop/products?slugs=") ? url.split("=")[1] : null;
    if (slug === null) {
      return response(404, null);
    }
    const answer = answers[slug];
    if (typeof answer === "function") {
      return answer();
    }
    return answer ?? response(200, { data: [{ ...PRODUCT, slug }], at: "2024-03-05T14:07:00Z" });
  };
}

const productFetches = (page) => page.fetches.filter((f) => f.url.includes("/api/desktop/products"));

test("opening a product page saves its summary", async () => {
  const page = await openBridge({ url: SITE + "/products/pad-1/", shell: {}, route: productRoute() });
  const fetches = productFetches(page);
  assert.equal(fetches.length, 1);
  assert.equal(fetches[0].url, SITE + "/api/desktop/products?slugs=pad-1");
  assert.equal(fetches[0].init.cache, "no-store");
  // Each request of the program's outlives its document, so that a navigation
  // never cancels it (which crashes Debian 13's libsoup now and then).
  assert.equal(fetches[0].init.keepalive, true);
  const cached = page.invokes.filter((i) => i.cmd === "cache_products");
  assert.equal(cached.length, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(cached[0].args)), {
    items: [{ ...PRODUCT, slug: "pad-1" }],
    at: "2024-03-05T14:07:00Z",
  });
  assert.equal(page.window.localStorage.getItem("vlm.desktop.recent"), '["pad-1"]');
});

test("in-page navigation: new paths are checked, the same path only once", async () => {
  const page = await openBridge({ url: SITE + "/products/a", shell: {}, route: productRoute() });
  const { history } = page.window;
  history.replaceState(null, "", "/products/a?tab=specs#top");
  await flush();
  for (const path of ["/products/b", "/workspace", "/products/a"]) {
    history.pushState(null, "", path);
    await flush();
  }
  assert.deepEqual(
    productFetches(page).map((f) => f.url.split("=")[1]),
    ["a", "b", "a"],
  );

  // Back to /workspace and then forward to /products/a again.
  page.window.history.replaceState(null, "", "/workspace");
  await flush();
  page.window.dispatchEvent(new page.window.PopStateEvent("popstate"));
  assert.equal(productFetches(page).length, 3, "same path as the last one seen");
  page.window.history.replaceState(null, "", "/products/c");
  await flush();
  assert.equal(productFetches(page).length, 4);
  assert.equal(page.window.localStorage.getItem("vlm.desktop.recent"), '["c","a","b"]');
});

test("the recent list keeps at most 20 slugs, newest first, no repeats", async () => {
  const stored = Array.from({ length: 20 }, (_, i) => `p${i}`);
  const page = await openBridge({
    url: SITE + "/products/p7",
    shell: {},
    route: productRoute(),
    storage: { "vlm.desktop.recent": JSON.stringify(stored) },
  });
  const recent = () => JSON.parse(page.window.localStorage.getItem("vlm.desktop.recent"));
  assert.deepEqual(recent(), ["p7", ...stored.filter((s) => s !== "p7")]);
  page.window.history.pushState(null, "", "/products/new");
  await flush();
  assert.equal(recent().length, 20);
  assert.deepEqual(recent().slice(0, 3), ["new", "p7", "p0"]);
  assert.ok(!recent().includes("p19"));
});

test("pages that are not product pages capture nothing", async () => {
  for (const path of ["/products/Pad", "/products/" + "a".repeat(121), "/products/a/b", "/workspace"]) {
    const page = await openBridge({ url: SITE + path, shell: {}, route: productRoute() });
    assert.deepEqual(productFetches(page), [], path);
    assert.equal(page.window.localStorage.getItem("vlm.desktop.recent"), null, path);
  }
});

test("capture failures are silent and store nothing", async (t) => {
  const cases = [
    ["an error status", response(500, { data: [PRODUCT], at: "x" })],
    ["an answer that is not JSON", response(200, new SyntaxError("bad"))],
    ["an answer without a data list", response(200, { at: "x" })],
    ["an empty data list", response(200, { data: [], at: "x" })],
    ["null", response(200, null)],
  ];
  for (const [name, answer] of cases) {
    await t.test(name, async () => {
      const page = await openBridge({ url: SITE + "/products/x", shell: {}, route: productRoute({ x: answer }) });
      assert.equal(productFetches(page).length, 1);
      assert.deepEqual(page.invokes.filter((i) => i.cmd === "cache_products"), []);
      assert.equal(page.window.localStorage.getItem("vlm.desktop.recent"), '["x"]', "recent list kept anyway");
      assert.deepEqual(page.errors, []);
    });
  }
  await t.test("a network error and a rejected cache_products", async () => {
    const page = await openBridge({
      url: SITE + "/products/x",
      shell: {
        cache_products: () => {
          throw new Error("too many products");
        },
      },
      route: productRoute({ y: () => Promise.reject(new TypeError("offline")) }),
    });
    page.window.history.pushState(null, "", "/products/y");
    await flush();
    assert.equal(productFetches(page).length, 2);
    assert.deepEqual(page.errors, []);
  });
});

test("storage trouble never stops capture", async (t) => {
  await t.test("a stored recent value that is not a list is left as it is", async () => {
    const page = await openBridge({
      url: SITE + "/products/x",
      shell: {},
      route: productRoute(),
      storage: { "vlm.desktop.recent": '{"not":"a list"}' },
    });
    assert.equal(page.window.localStorage.getItem("vlm.desktop.recent"), '{"not":"a list"}');
    assert.equal(page.invokes.filter((i) => i.cmd === "cache_products").length, 1);
  });
  await t.test("storage that throws on every access", async () => {
    const page = await openBridge({
      url: SITE + "/products/x",
      shell: { app_version: () => "1.0.0" },
      route: (url, init) => {
        if (url.endsWith("/device")) {
          return response(204, null);
        }
        return url.includes("/notices") ? response(200, { data: [], latest: "1" }) : productRoute()(url, init);
      },
      before(window) {
        Object.defineProperty(window, "localStorage", {
          get() {
            throw new window.DOMException("denied", "SecurityError");
          },
        });
      },
    });
    assert.equal(page.invokes.filter((i) => i.cmd === "cache_products").length, 1);
    const device = page.fetches.find((f) => f.url === SITE + "/api/desktop/device");
    assert.match(JSON.parse(device.init.body).id, UUID);
    assert.ok(page.fetches.some((f) => f.url === SITE + "/api/desktop/notices"));
    assert.deepEqual(page.errors, []);
  });
});

test("the offline banner offers the saved catalog", async () => {
  const page = await openBridge({ shell: {} });
  const { window, document } = page;
  window.dispatchEvent(new window.Event("offline"));
  window.dispatchEvent(new window.Event("offline"));
  const banners = document.querySelectorAll('[role="alert"]');
  assert.equal(banners.length, 1);
  const banner = banners[0];
  assert.equal(banner.parentNode, document.body);
  assert.equal(banner.textContent, "You are offline. Open the saved catalog");
  assert.equal(banner.style.position, "fixed");
  assert.equal(banner.style.display, "flex");
  const button = banner.querySelector("button");
  assert.equal(button.type, "button");
  assert.equal(button.textContent, "Open the saved catalog");
  assert.equal(button.style.minHeight, "44px");
  button.click();
  await flush();
  assert.deepEqual(
    page.invokes.filter((i) => i.cmd === "open_offline").map((i) => i.cmd),
    ["open_offline"],
  );

  window.dispatchEvent(new window.Event("online"));
  assert.equal(document.querySelector('[role="alert"]'), null);
  window.dispatchEvent(new window.Event("offline"));
  assert.equal(document.querySelectorAll('[role="alert"]').length, 1);
});

test("the offline banner waits for a body", async () => {
  const page = await openBridge({
    shell: {},
    atStart(window) {
      window.dispatchEvent(new window.Event("offline"));
    },
  });
  assert.equal(page.document.querySelector('[role="alert"]'), null);
});

// Notice poller ------------------------------------------------------------

const POLL_MS = 60000;

// Serves the device endpoint and a queue of notice answers (the last one repeats).
function noticeRoute(noticeAnswers, device = response(204, null)) {
  let i = 0;
  return (url) => {
    if (url === SITE + "/api/desktop/device") {
      return typeof device === "function" ? device() : device;
    }
    if (url.startsWith(SITE + "/api/desktop/notices")) {
      const answer = noticeAnswers[Math.min(i, noticeAnswers.length - 1)];
      i += 1;
      return typeof answer === "function" ? answer() : answer;
    }
    return response(404, null);
  };
}

const noticeUrls = (page) => page.fetches.filter((f) => f.url.includes("/api/desktop/notices")).map((f) => f.url);
const shown = (page) => page.invokes.filter((i) => i.cmd === "notify").map((i) => i.args.title);
const notice = (n) => ({ title: `t${n}`, body: `b${n}` });

test("registration sends the device id and the version", async (t) => {
  await t.test("a new device gets a fresh id", async () => {
    const page = await openBridge({
      shell: { app_version: () => "1.0.0" },
      route: noticeRoute([response(200, { data: [], latest: "" })]),
    });
    const device = page.fetches.find((f) => f.url === SITE + "/api/desktop/device");
    assert.equal(device.init.method, "POST");
    assert.equal(device.init.keepalive, true);
    assert.deepEqual({ ...device.init.headers }, { "content-type": "application/json" });
    const id = page.window.localStorage.getItem("vlm.desktop.id");
    assert.match(id, UUID);
    assert.equal(device.init.body, `{"id":"${id}","version":"1.0.0"}`);
  });

  const good = "desktop:0f8e2a34-5b6c-4d7e-8f90-a1b2c3d4e5f6";
  const ids = [
    [good, good],
    ["desktop:0F8E2A34-5B6C-4D7E-8F90-A1B2C3D4E5F6", null],
    [good + "0", null],
    ["0f8e2a34-5b6c-4d7e-8f90-a1b2c3d4e5f6", null],
    ["desktop:" + "-".repeat(36), "desktop:" + "-".repeat(36)],
  ];
  for (const [stored, kept] of ids) {
    await t.test(`stored id ${JSON.stringify(stored)}`, async () => {
      const page = await openBridge({
        shell: { app_version: () => "1.0.0" },
        route: noticeRoute([response(200, { data: [], latest: "" })]),
        storage: { "vlm.desktop.id": stored },
      });
      const sent = JSON.parse(page.fetches.find((f) => f.url.endsWith("/device")).init.body).id;
      if (kept) {
        assert.equal(sent, kept);
      } else {
        assert.match(sent, UUID);
        assert.equal(page.window.localStorage.getItem("vlm.desktop.id"), sent);
      }
    });
  }

  await t.test("without randomUUID the id is still a version 4 UUID", async () => {
    const page = await openBridge({
      shell: { app_version: () => "1.0.0" },
      route: noticeRoute([response(200, { data: [], latest: "" })]),
      before(window) {
        window.crypto.randomUUID = undefined;
      },
    });
    assert.match(page.window.localStorage.getItem("vlm.desktop.id"), UUID);
  });

  await t.test("the version is 0 without a shell", async () => {
    const page = await openBridge({ shell: null, route: noticeRoute([response(200, { data: [], latest: "" })]) });
    assert.equal(JSON.parse(page.fetches.find((f) => f.url.endsWith("/device")).init.body).version, "0");
  });
});

test("the poller does not start when the version or the registration fails", async (t) => {
  const cases = [
    ["app_version rejects", { app_version: () => Promise.reject(new Error("no")) }, response(204, null), false],
    ["registration answers 500", { app_version: () => "1.0.0" }, response(500, null), true],
    ["registration fails on the network", { app_version: () => "1.0.0" }, () => Promise.reject(new TypeError("net")), true],
  ];
  for (const [name, shell, device, registered] of cases) {
    await t.test(name, async () => {
      const page = await openBridge({ shell, route: noticeRoute([response(200, { data: [], latest: "1" })], device) });
      assert.equal(page.fetches.some((f) => f.url.endsWith("/device")), registered);
      assert.deepEqual(noticeUrls(page), []);
      assert.deepEqual(page.clock.pending(), []);
      assert.deepEqual(page.errors, []);
    });
  }
});

test("notices are shown in order and the cursor follows the batch", async () => {
  const page = await openBridge({
    shell: { app_version: () => "1.0.0" },
    storage: { "vlm.desktop.after": "c-1" },
    route: noticeRoute([
      response(200, { data: [notice(1), notice(2)], latest: "c-2" }),
      response(200, { data: [], latest: 3 }),
    ]),
  });
  assert.deepEqual(noticeUrls(page), [SITE + "/api/desktop/notices?after=c-1"]);
  assert.equal(page.fetches.find((f) => f.url.includes("/notices")).init.cache, "no-store");
  assert.equal(page.fetches.find((f) => f.url.includes("/notices")).init.keepalive, true);
  assert.deepEqual(shown(page), ["t1", "t2"]);
  assert.deepEqual(
    page.invokes.filter((i) => i.cmd === "notify").map((i) => ({ ...i.args })),
    [notice(1), notice(2)],
  );
  assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c-2");
  assert.deepEqual(page.clock.pending(), [POLL_MS]);

  await page.clock.advance(POLL_MS - 1);
  assert.equal(noticeUrls(page).length, 1);
  await page.clock.advance(1);
  assert.deepEqual(noticeUrls(page).at(-1), SITE + "/api/desktop/notices?after=c-2");
  assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "3");
});

test("an empty stored cursor sends no after parameter", async () => {
  const page = await openBridge({
    shell: { app_version: () => "1.0.0" },
    storage: { "vlm.desktop.after": "" },
    route: noticeRoute([response(200, { data: [], latest: "" })]),
  });
  assert.deepEqual(noticeUrls(page), [SITE + "/api/desktop/notices"]);
});

test("401 stops polling; 500 and bad answers retry without moving the cursor", async (t) => {
  await t.test("401", async () => {
    const page = await openBridge({ shell: { app_version: () => "1" }, route: noticeRoute([response(401, null)]) });
    assert.equal(noticeUrls(page).length, 1);
    assert.deepEqual(page.clock.pending(), []);
  });
  const failures = [
    ["500", response(500, { data: [notice(1)], latest: "x" })],
    ["bad JSON", response(200, new SyntaxError("bad"))],
    ["no data list", response(200, { latest: "x" })],
    ["a network error", () => Promise.reject(new TypeError("net"))],
  ];
  for (const [name, failure] of failures) {
    await t.test(name, async () => {
      const page = await openBridge({
        shell: { app_version: () => "1" },
        storage: { "vlm.desktop.after": "c0" },
        route: noticeRoute([failure, response(200, { data: [notice(9)], latest: "c9" })]),
      });
      assert.deepEqual(shown(page), []);
      assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c0");
      assert.deepEqual(page.clock.pending(), [POLL_MS]);
      await page.clock.advance(POLL_MS);
      assert.deepEqual(noticeUrls(page), [1, 2].map(() => SITE + "/api/desktop/notices?after=c0"));
      assert.deepEqual(shown(page), ["t9"]);
      assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c9");
      assert.deepEqual(page.errors, []);
    });
  }
});

test("a failing notify keeps the cursor and the batch comes again", async () => {
  let fail = true;
  const page = await openBridge({
    shell: {
      app_version: () => "1",
      notify: ({ title }) => {
        if (title === "t2" && fail) {
          throw new Error("no notification server");
        }
        return null;
      },
    },
    storage: { "vlm.desktop.after": "c0" },
    route: noticeRoute([response(200, { data: [notice(1), notice(2), notice(3)], latest: "c3" })]),
  });
  assert.deepEqual(shown(page), ["t1", "t2"]);
  assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c0");
  fail = false;
  await page.clock.advance(POLL_MS);
  assert.deepEqual(noticeUrls(page).at(-1), SITE + "/api/desktop/notices?after=c0");
  assert.deepEqual(shown(page), ["t1", "t2", "t1", "t2", "t3"]);
  assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c3");
});

test("one notify at a time, and the next poll only after this one ends", async () => {
  const pendingNotify = [];
  let answer;
  const page = await openBridge({
    shell: {
      app_version: () => "1",
      notify: () => new Promise((resolve) => pendingNotify.push(resolve)),
    },
    route: noticeRoute([
      () =>
        new Promise((resolve) => {
          answer = resolve;
        }),
      response(200, { data: [], latest: "c2" }),
    ]),
  });
  assert.equal(noticeUrls(page).length, 1);
  assert.deepEqual(page.clock.pending(), [], "nothing scheduled while the poll is in flight");
  answer(response(200, { data: [notice(1), notice(2)], latest: "c1" }));
  await flush();
  assert.deepEqual(shown(page), ["t1"]);
  pendingNotify.shift()(null);
  await flush();
  assert.deepEqual(shown(page), ["t1", "t2"]);
  assert.deepEqual(page.clock.pending(), []);
  await page.clock.advance(10 * POLL_MS);
  assert.equal(noticeUrls(page).length, 1, "no second poll while a notify is pending");
  pendingNotify.shift()(null);
  await flush();
  assert.equal(page.window.localStorage.getItem("vlm.desktop.after"), "c1");
  assert.deepEqual(page.clock.pending(), [POLL_MS]);
});
