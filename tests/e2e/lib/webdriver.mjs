// A small W3C WebDriver client (https://www.w3.org/TR/webdriver2/) for
// WebKitWebDriver, which starts the program itself with the given arguments.
import { start, freePort, waitFor, Fatal } from './proc.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(status, value, what) {
    super(`${what}: ${value?.error ?? status}: ${value?.message ?? ''}`.trim());
    this.status = status;
    this.error = value?.error;
  }
}

async function request(base, method, route, body, timeout = 60000) {
  const r = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const text = await r.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(r.status, { error: 'bad answer', message: text.slice(0, 300) }, `${method} ${route}`);
  }
  if (!r.ok) throw new WebDriverError(r.status, json.value, `${method} ${route}`);
  return json.value;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  toJSON() {
    return { [ELEMENT]: this.id };
  }

  #call(method, tail, body) {
    return this.session.call(method, `/element/${this.id}${tail}`, body);
  }

  click() { return this.#call('POST', '/click', {}); }
  text() { return this.#call('GET', '/text'); }
  sendKeys(text) { return this.#call('POST', '/value', { text }); }
  clear() { return this.#call('POST', '/clear', {}); }
  attribute(name) { return this.#call('GET', `/attribute/${encodeURIComponent(name)}`); }
  property(name) { return this.#call('GET', `/property/${encodeURIComponent(name)}`); }
  displayed() { return this.#call('GET', '/displayed'); }
}

export class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
  }

  call(method, tail, body, timeout) {
    return request(this.driver.base, method, `/session/${this.id}${tail}`, body, timeout);
  }

  #wrap(value) {
    if (value && typeof value === 'object') {
      if (typeof value[ELEMENT] === 'string') return new Element(this, value[ELEMENT]);
      if (Array.isArray(value)) return value.map((v) => this.#wrap(v));
    }
    return value;
  }

  navigate(url) { return this.call('POST', '/url', { url }); }
  url() { return this.call('GET', '/url'); }
  title() { return this.call('GET', '/title'); }
  back() { return this.call('POST', '/back', {}); }
  forward() { return this.call('POST', '/forward', {}); }
  refresh() { return this.call('POST', '/refresh', {}); }
  source() { return this.call('GET', '/source'); }
  windowHandle() { return this.call('GET', '/window'); }
  windowHandles() { return this.call('GET', '/window/handles'); }
  windowRect() { return this.call('GET', '/window/rect'); }
  setWindowRect(rect) { return this.call('POST', '/window/rect', rect); }
  setTimeouts(t) { return this.call('POST', '/timeouts', t); }

  // Base64 PNG of the current page's viewport.
  screenshot() { return this.call('GET', '/screenshot'); }

  async executeScript(script, args = []) {
    return this.#wrap(await this.call('POST', '/execute/sync', { script, args }));
  }

  async executeAsync(script, args = []) {
    return this.#wrap(await this.call('POST', '/execute/async', { script, args }));
  }

  // Runs a function in the page and returns what it returns (or what its promise
  // resolves to); an exception in the page comes back as a thrown Error.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((v) => done({ ok: v === undefined ? null : v }),
              (e) => done({ err: String(e && e.stack || e) }));`;
    const r = await this.executeAsync(script, args);
    if (r && 'err' in r) throw new Error(`in the page: ${r.err}`);
    return this.#wrap(r?.ok);
  }

  async findElement(css) {
    return this.#wrap(await this.call('POST', '/element', { using: 'css selector', value: css }));
  }

  async findElements(css) {
    return this.#wrap(await this.call('POST', '/elements', { using: 'css selector', value: css }));
  }

  async waitForUrl(test, { timeout = 20000, what } = {}) {
    const ok = typeof test === 'function' ? test : (u) => u === test;
    return waitFor(async () => {
      const u = await this.url();
      return ok(u) ? u : undefined;
    }, { timeout, what: what || `the page to be ${test}` });
  }

  async waitForScript(fn, args = [], { timeout = 20000, what = 'a page condition' } = {}) {
    return waitFor(() => this.run(fn, ...args), { timeout, what });
  }

  // The window's own start is a navigation too: the start page probes the store
  // and replaces itself with the workspace. A navigation made before that
  // replace races it (and WebDriver reports the loser as an unknown error), so
  // a session is used once the start page has moved on or shows the saved catalog.
  async waitForStart() {
    await this.waitForScript(() => location.href !== 'velmora://localhost/index.html' ||
      document.getElementById('offline')?.hidden === false, [], { timeout: 30000, what: 'the window\'s start to end' });
  }

  async close() {
    try {
      await this.call('DELETE', '', undefined, 20000);
    } catch {
      // the program may already be gone
    }
  }
}

export class Driver {
  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  // Starts a session of the program at `binary` with `args`; WebKitWebDriver
  // launches it.
  async newSession(binary, args = [], { timeout = 60000 } = {}) {
    const caps = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } };
    const value = await Promise.race([
      request(this.base, 'POST', '/session', caps, timeout),
      this.proc.exited.then(() => {
        throw new Error(`WebKitWebDriver exited: ${this.proc.stderr()}`);
      }),
    ]);
    const s = new Session(this, value.sessionId, value.capabilities);
    await s.setTimeouts({ script: 30000, pageLoad: 30000, implicit: 0 });
    return s;
  }

  stop() {
    return this.proc.stop();
  }
}

// Starts WebKitWebDriver inside its own D-Bus session (with the recording
// notification server), in `home`'s environment, so the program it launches
// gets the same bench as a directly started one. With `bus` (an address) it
// runs directly on that bus instead, and so does the program.
export async function startDriver({ env, home, logBase, bus }) {
  const port = await freePort();
  const argv = ['WebKitWebDriver', '--host=127.0.0.1', `--port=${port}`];
  const proc = bus !== undefined
    ? start('WebKitWebDriver', argv[0], argv.slice(1), { env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus }, logBase })
    : start('WebKitWebDriver', 'dbus-run-session', home.sessionArgs(argv), { env, logBase });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    if (!proc.running) throw new Fatal(`WebKitWebDriver exited: ${proc.stderr()}`);
    const r = await fetch(`${base}/status`, { signal: AbortSignal.timeout(2000) });
    return r.ok;
  }, { timeout: 30000, what: 'WebKitWebDriver to listen' });
  return new Driver(proc, base);
}
