// The test store (tests/site/serve) and a client for its control port.
import fs from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import path from 'node:path';
import { SITE_DIR } from './build.mjs';
import { start, waitFor, portInUse, Fatal } from './proc.mjs';

// A request to the store as a client that trusts its certificate:
// resolves {status, headers, body}.
export function storeRequest(url, { ca, method = 'GET', headers = {}, body, timeout = 10000 } = {}) {
  const u = new URL(url);
  const mod = u.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = mod.request(u, { method, headers, ca, timeout, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
        body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

export class Site {
  constructor(proc, info) {
    this.proc = proc;
    this.info = info;
    this.url = info.site; // e.g. https://127.0.0.1:28443
    this.urls = info.urls; // site, http, alt, other
    this.control = info.control;
  }

  async call(method, route, body) {
    const r = await fetch(this.control + route, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await r.json();
    if (!r.ok) throw new Error(`store control ${method} ${route}: ${r.status} ${JSON.stringify(value)}`);
    return value;
  }

  // Requests seen since `since` (a seq), optionally only those of one path/listener.
  async log({ since = 0, path: p, listener, method } = {}) {
    const q = new URLSearchParams({ since: String(since) });
    if (p) q.set('path', p);
    if (listener) q.set('listener', listener);
    if (method) q.set('method', method);
    return (await this.call('GET', `/log?${q}`)).entries;
  }

  async mark() {
    return (await this.call('GET', '/log?since=999999999')).next;
  }

  async waitForRequest(match, { since = 0, timeout = 20000, what } = {}) {
    const test = typeof match === 'function' ? match : (e) => e.path === match;
    return waitFor(async () => (await this.log({ since })).find(test),
      { timeout, what: what || `a request to the store for ${typeof match === 'string' ? match : 'a match'}` });
  }

  reset() { return this.call('POST', '/reset', {}); }
  rule(rule) { return this.call('POST', '/rules', rule); }
  clearRules() { return this.call('DELETE', '/rules'); }
  down(mode = 'refuse', listeners) { return this.call('POST', '/down', { mode, listeners }); }
  up() { return this.call('POST', '/up', {}); }
  publish(notices) { return this.call('POST', '/notices', notices); }
  async devices() { return (await this.call('GET', '/devices')).devices; }
  setAt(at) { return this.call('POST', '/config', { at }); }

  // A request to one of the store's listeners (site, http, alt, other).
  request(route, { listener = 'site', ...opts } = {}) {
    return storeRequest(this.urls[listener] + route, { ca: this.ca, ...opts });
  }

  stop() {
    return this.proc.stop();
  }
}

// Starts the store with its control port and the extra listeners; resolves when
// every port listens. `port` 0 lets the system choose.
export async function startSite({ port, certDir, dir, extras = true, demo = false }) {
  fs.mkdirSync(dir, { recursive: true });
  if (port && await portInUse(port)) {
    throw new Error(`port ${port} of the store is already in use (a demo store still running?)`);
  }
  const args = ['--port', String(port), '--cert', certDir, '--control-port', '0',
    '--log', path.join(dir, 'store-requests.jsonl')];
  if (extras) args.push('--http-port', '0', '--alt-port', '0', '--other-port', '0');
  if (demo) args.push('--demo');
  const proc = start('store', path.join(SITE_DIR, 'serve'), args, { logBase: path.join(dir, 'store') });
  const info = await waitFor(() => {
    if (!proc.running) throw new Fatal(`the store exited: ${proc.stderr()}`);
    const line = proc.stdout().split('\n').find((l) => l.startsWith('{'));
    return line && JSON.parse(line);
  }, { timeout: 20000, what: 'the store to listen' });
  const site = new Site(proc, info);
  site.ca = fs.readFileSync(path.join(certDir, 'cert.pem'));
  return site;
}
