// The Chrome DevTools protocol over --remote-debugging-pipe: the browser reads
// commands from its fd 3 and writes answers and events to its fd 4, each a JSON
// text ended by a NUL byte.
export class Cdp {
  constructor(child) {
    this.out = child.stdio[3];
    this.next = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed = false;
    let buf = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      for (let end = buf.indexOf(0); end >= 0; end = buf.indexOf(0)) {
        const text = buf.subarray(0, end).toString('utf8');
        buf = buf.subarray(end + 1);
        this.#dispatch(JSON.parse(text));
      }
    });
    const fail = () => {
      this.closed = true;
      for (const { reject } of this.pending.values()) reject(new Error('the browser closed its pipe'));
      this.pending.clear();
    };
    child.stdio[4].on('close', fail);
    child.stdio[4].on('error', fail);
    this.out.on('error', () => {});
  }

  #dispatch(msg) {
    if (msg.id !== undefined) {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(`${p.method}: ${msg.error.message}`));
      else p.resolve(msg.result);
      return;
    }
    for (const l of this.listeners) l(msg);
  }

  send(method, params = {}, sessionId) {
    if (this.closed) return Promise.reject(new Error('the browser closed its pipe'));
    const id = this.next++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.out.write(JSON.stringify(msg) + '\0');
    });
  }

  // Resolves with the first event for which `test(msg)` is truthy.
  waitEvent(test, { timeout = 30000, what = 'a DevTools event' } = {}) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(l);
        reject(new Error(`timed out after ${timeout} ms waiting for ${what}`));
      }, timeout);
      const l = (msg) => {
        if (test(msg)) {
          clearTimeout(timer);
          this.listeners.delete(l);
          resolve(msg);
        }
      };
      this.listeners.add(l);
    });
  }
}
