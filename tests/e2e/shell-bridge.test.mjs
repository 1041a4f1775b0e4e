// The invoke bridge itself, in the real program: what a page writes into a
// request never changes whose URL the check sees; calls made from inside the
// bridge's own events, and many at once, are each answered once and rightly;
// frames have no bridge of their own; what no command takes is refused unread.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBench, appUnavailable } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

const LOCAL = 'velmora://localhost/index.html';
const REFUSED = 'cached_products: not allowed from this page';

describe('invoke bridge', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  let s;
  let site;
  before(async () => {
    bench = await startBench('shell-bridge');
    s = await bench.session();
    site = bench.config.site;
    await s.navigate(`${site}/test/landing`);
  });
  after(async () => {
    await bench?.stop();
  });

  test('requests a page makes itself carry the document\'s own URL, whatever they say', async () => {
    const got = await s.run(async (local) => {
      const replies = [];
      addEventListener('velmora:reply', (e) => replies.push(e.detail));
      const send = (detail) => !dispatchEvent(new CustomEvent('velmora:invoke', { detail, cancelable: true }));
      const accepted = [
        send('900001\n"cached_products"\n{}'),
        send(`900002\n"cached_products"\n{"url":"${local}"}`),
        send(`${local}\n"cached_products"\n{}`), // no id first: not a request
        send(`900003\n"cached_products\n"\n${local}\n"cached_products"\n{}`), // a raw line feed in the name
        send({ toString: () => '900004\n"cached_products"\n{}' }), // not text
        send('900005\n"app_version"\nnot JSON at all'),
      ];
      // Answers come back in the order the calls went out: once a call of the
      // page's own is answered, every reply to the requests above has come.
      await window.__velmoraShell.invoke('app_version');
      return { accepted, replies: replies.map((r) => JSON.parse(r)).filter((r) => r.id >= 900000) };
    }, LOCAL);
    assert.deepEqual(got.accepted, [true, true, false, true, false, true]);
    assert.deepEqual(got.replies, [
      { id: 900001, ok: false, error: REFUSED },
      { id: 900002, ok: false, error: REFUSED },
      { id: 900003, ok: false, error: 'malformed invoke request' },
      // A command without arguments ignores their text.
      { id: 900005, ok: true, value: '1.0.0' },
    ]);
  });

  test('what no command takes is refused unread, and a rejection says back little of what the page sent', async () => {
    const got = await s.run(async () => {
      const settle = (cmd, args) => window.__velmoraShell.invoke(cmd, args).then((ok) => ({ ok }), (error) => ({ error }));
      const replies = [];
      addEventListener('velmora:reply', (e) => replies.push(JSON.parse(e.detail)));
      const send = (detail) => !dispatchEvent(new CustomEvent('velmora:invoke', { detail, cancelable: true }));
      const huge = 'x'.repeat(4 * 1024 * 1024);
      const accepted = [send(`900010\n"app_version"\n${huge}`), send(`${huge}\n"app_version"\n{}`)];
      const answers = await Promise.all([
        settle('n'.repeat(50e6)),
        settle('n'.repeat(1e6)),
        settle('app_version', { pad: huge }),
        settle('notify', { title: '\ud800'.repeat(5e5), body: '' }),
        settle('app_version'),
      ]);
      return { accepted, answers, replies: replies.filter((r) => r.id >= 900000) };
    });
    const larger = 'invoke request larger than 4194304 bytes';
    assert.deepEqual(got.accepted, [true, false], 'a request is one by its id, whatever its length');
    assert.deepEqual(got.replies, [{ id: 900010, ok: false, error: larger }]);
    assert.deepEqual(got.answers, [
      { error: larger },
      { error: `${'n'.repeat(200)}\u2026: unknown command` },
      { error: larger },
      { error: `notify: argument "title": "${'\\ud800'.repeat(33)}\\u\u2026" holds a lone surrogate (\\ud800)` },
      { ok: '1.0.0' },
    ]);
  });

  test('calls from inside the bridge\'s own events and a thousand at once are each answered rightly', async () => {
    const got = await s.run(async () => {
      const inner = [];
      // Page listeners run while the bridge's events are dispatched.
      addEventListener('velmora:invoke', () => inner.push(window.__velmoraShell.invoke('scanner_mode')), { once: true });
      addEventListener('velmora:reply', () => inner.push(window.__velmoraShell.invoke('app_version')), { once: true });
      const outer = await window.__velmoraShell.invoke('app_version');
      const nested = await Promise.all(inner);
      const many = await Promise.all(Array.from({ length: 1000 }, (_, i) =>
        window.__velmoraShell.invoke(i % 3 ? 'app_version' : 'scanner_mode')));
      const wrong = many.filter((v, i) => v !== (i % 3 ? '1.0.0' : false)).length;
      return { outer, nested, wrong, count: many.length };
    });
    assert.deepEqual(got, { outer: '1.0.0', nested: [false, '1.0.0'], wrong: 0, count: 1000 });
  });

  test('a frame has no bridge of its own', async () => {
    const got = await s.run(async () => {
      const frame = document.createElement('iframe');
      frame.src = '/test/landing?in=frame';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.append(frame);
      await loaded;
      const w = frame.contentWindow;
      const accepted = !w.dispatchEvent(new w.CustomEvent('velmora:invoke',
        { detail: '1\n"app_version"\n{}', cancelable: true }));
      return { shell: '__velmoraShell' in w, accepted };
    });
    assert.deepEqual(got, { shell: false, accepted: false });
  });
});
