// Test support: joins web/src as web/assets.txt says, the way the build does,
// and runs the result in jsdom with a fake shell, a fake fetch and a manual clock.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { JSDOM, VirtualConsole } = require("jsdom");

const SITE = "https://store.velmora.test";
const LOCAL_PAGE = "velmora://localhost/index.html";
const ROOT = path.join(__dirname, "..", "..");
const SRC = path.join(ROOT, "web", "src");

// A file of web/src, by its path there.
function source(name) {
  return fs.readFileSync(path.join(SRC, name), "utf8");
}

// web/assets.txt: name -> { kind, sources }, read as tools/assetgen reads it.
function assetTable() {
  const table = new Map();
  let last = null;
  for (const raw of fs.readFileSync(path.join(ROOT, "web", "assets.txt"), "utf8").split("\n")) {
    const line = raw.replace(/#.*/, "");
    const words = line.split(/\s+/).filter((word) => word !== "");
    if (words.length === 0) {
      continue;
    }
    if (/^\s/.test(line)) {
      last.sources.push(...words);
    } else {
      last = { kind: words[0], sources: words.slice(2) };
      table.set(words[1], last);
    }
  }
  return table;
}

const withNewline = (text) => (text === "" || text.endsWith("\n") ? text : text + "\n");

// A script of the table joined as the build joins it.
function joined(name, site = SITE) {
  const { kind, sources } = assetTable().get(name);
  const texts = sources.map((file) => withNewline(fs.readFileSync(path.join(ROOT, file), "utf8")));
  const body = `const SITE = ${JSON.stringify(site)};\n` + texts.join("");
  const head = `// Velmora ${name.slice(1)}: generated from ${sources.join(", ")}.\n`;
  return kind === "document" ? head + '(function () {\n"use strict";\n' + body + "})();\n" : head + body;
}

// The script run at the start of the site's pages.
function bridgeText(site = SITE) {
  return joined("/store_pages.js", site);
}

function offlineText(site = SITE) {
  return joined("/offline.js", site);
}

// Evaluates source files as strict code in a fresh context (with `globals`)
// and returns the named bindings.
function load(files, names, globals = {}) {
  const text = '"use strict";\n' + files.map(source).join("") + `\n({ ${names.join(", ")} });`;
  return vm.runInNewContext(text, { ...globals });
}

// Lets the promise chains started by the page settle (they only use microtasks).
function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

class Clock {
  constructor() {
    this.now = 0;
    this.timers = new Map();
    this.nextId = 1;
    this.setTimeout = (fn, ms = 0) => {
      const id = this.nextId++;
      this.timers.set(id, { at: this.now + Number(ms), fn });
      return id;
    };
    this.clearTimeout = (id) => {
      this.timers.delete(id);
    };
  }

  // Delays, from now, of the timers still waiting.
  pending() {
    return [...this.timers.values()].map((t) => t.at - this.now).sort((a, b) => a - b);
  }

  async advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let nextId = null;
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.at <= end && (next === null || t.at < next.at)) {
          nextId = id;
          next = t;
        }
      }
      if (next === null) {
        break;
      }
      this.timers.delete(nextId);
      this.now = next.at;
      next.fn();
      await flush();
    }
    this.now = end;
    await flush();
  }
}

function response(status, body) {
  return {
    status,
    ok: status >= 200 && status < 300,
    json: async () => {
      if (body instanceof Error) {
        throw body;
      }
      return body;
    },
  };
}

// A fetch whose answers come from route(url, init); every call is recorded.
function fakeFetch(route = () => response(404, null)) {
  const calls = [];
  const fetch = async (url, init = {}) => {
    calls.push({ url: String(url), init });
    return route(String(url), init);
  };
  return { fetch, calls };
}

// The page-side shell: handlers[cmd](args) gives the result (or throws to reject).
function fakeShell(handlers = {}) {
  const calls = [];
  const shell = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      return new Promise((resolve) => resolve(handler ? handler(args) : null));
    },
  };
  return { shell, calls };
}

// location cannot be replaced in jsdom, so the scripts are given a stand-in
// that reads the real one and records navigations.
function fakeLocation(window, origin) {
  const navigations = [];
  const location = {
    get origin() {
      return origin ?? window.location.origin;
    },
    get pathname() {
      return window.location.pathname;
    },
    get search() {
      return window.location.search;
    },
    get href() {
      return window.location.href;
    },
    assign(url) {
      navigations.push({ how: "assign", url: String(url) });
    },
    replace(url) {
      navigations.push({ how: "replace", url: String(url) });
    },
  };
  return { location, navigations };
}

function virtualConsole(errors) {
  const vc = new VirtualConsole();
  vc.on("jsdomError", (error) => errors.push(error));
  return vc;
}

function install(window, { shell, fetch, clock, online }) {
  if (shell !== undefined) {
    window.__velmoraShell = shell;
  }
  window.fetch = fetch;
  window.setTimeout = clock.setTimeout;
  window.clearTimeout = clock.clearTimeout;
  if (online !== undefined) {
    Object.defineProperty(window.navigator, "onLine", { get: () => online, configurable: true });
  }
  // jsdom does not compute isContentEditable.
  Object.defineProperty(window.HTMLElement.prototype, "isContentEditable", {
    configurable: true,
    get() {
      return this.closest('[contenteditable]:not([contenteditable="false"])') !== null;
    },
  });
}

const BRIDGE_BODY = `<!doctype html><html><head><title>Store</title></head><body>
<input id="field"><textarea id="area"></textarea><select id="choice"><option>a</option></select>
<div id="editable" contenteditable="true"><span id="inside">text</span></div>
<p id="plain">plain</p></body></html>`;

// Runs the page bridge at document start of a site page. Options: url, shell
// (null: no shell), route (fetch answers), storage (initial local storage),
// before(window) and atStart(window) for extra setup before and right after
// the script, origin (override of location.origin).
async function openBridge(options = {}) {
  const clock = new Clock();
  const errors = [];
  const { fetch, calls: fetches } = fakeFetch(options.route);
  const { shell, calls: invokes } = options.shell === null ? { shell: undefined, calls: [] } : fakeShell(options.shell);
  let navigations;
  const dom = new JSDOM(options.html ?? BRIDGE_BODY, {
    url: options.url ?? SITE + "/",
    runScripts: "outside-only",
    virtualConsole: virtualConsole(errors),
    beforeParse(window) {
      install(window, { shell, fetch, clock });
      for (const [key, value] of Object.entries(options.storage ?? {})) {
        window.localStorage.setItem(key, value);
      }
      options.before?.(window);
      const stand = fakeLocation(window, options.origin);
      navigations = stand.navigations;
      window.__testLocation = stand.location;
      window.eval(`(function (location) {\n${bridgeText()}\n})(window.__testLocation);`);
      delete window.__testLocation;
      options.atStart?.(window);
    },
  });
  await flush();
  return { window: dom.window, document: dom.window.document, clock, fetches, invokes, navigations, errors };
}

// Opens the local page (index.html plus the joined offline script). Options:
// query, shell (null: no shell), route, online, now (a stand-in for
// performance.now, which the page's searches read to end their slices); early:
// the script runs before the document is parsed (it is loaded async), with
// before(window) first.
async function openPage(options = {}) {
  const clock = new Clock();
  const errors = [];
  const { fetch, calls: fetches } = fakeFetch(options.route);
  const { shell, calls: invokes } = options.shell === null ? { shell: undefined, calls: [] } : fakeShell(options.shell);
  let stand;
  let api;
  const run = (window) => {
    install(window, { shell, fetch, clock, online: options.online ?? true });
    // jsdom lays nothing out and cannot scroll.
    window.scrollTo = () => {};
    window.scrollBy = () => {};
    if (options.now) {
      Object.defineProperty(window.performance, "now", { value: options.now, configurable: true });
    }
    options.before?.(window);
    stand = fakeLocation(window);
    window.__testLocation = stand.location;
    // A module's top level is strict and not global: a strict function stands in for it.
    const exported = "return { money, rows, reachable, showOffline, connect };";
    api = window.eval(`(function (location) {\n"use strict";\n${offlineText()}\n${exported}\n})(window.__testLocation);`);
    delete window.__testLocation;
  };
  const dom = new JSDOM(source("offline/index.html"), {
    url: LOCAL_PAGE + (options.query ?? ""),
    runScripts: "outside-only",
    pretendToBeVisual: true,
    virtualConsole: virtualConsole(errors),
    beforeParse: options.early ? run : undefined,
  });
  const window = dom.window;
  if (!options.early) {
    run(window);
  }
  await flush();
  return {
    window,
    document: window.document,
    api,
    clock,
    fetches,
    invokes,
    navigations: stand.navigations,
    errors,
    byId: (id) => window.document.getElementById(id),
  };
}

module.exports = {
  SITE,
  LOCAL_PAGE,
  source,
  bridgeText,
  offlineText,
  load,
  flush,
  Clock,
  response,
  openBridge,
  openPage,
};
