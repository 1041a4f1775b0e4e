// Desktop notifications from a site page, as the session's notification server
// receives them: attributed to the program, title and body cleaned of control
// characters and cut by characters; refused arguments show nothing; without a
// session bus the call rejects and the program goes on.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, sleep } from './lib/bench.mjs';
import { gate } from './lib/gate.mjs';

function notifyAll(calls) {
  // One after the other, as the page's notice poller sends them.
  return calls.reduce((done, args) => done.then(async (out) => {
    try {
      out.push({ ok: await window.__velmoraShell.invoke('notify', args) });
    } catch (error) {
      out.push({ error: String(error) });
    }
    return out;
  }), Promise.resolve([]));
}

describe('notifications', { skip: gate(appUnavailable({ needAutomation: true })) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('shell-notify');
  });
  after(async () => {
    await bench?.stop();
  });

  test('the server receives the program\'s notifications, title and body cleaned and cut by characters', async () => {
    const s = await bench.session();
    await s.navigate(`${bench.config.site}/test/landing`);
    const cases = [
      // [title, body] sent; [summary, body] the server must receive
      [['A'.repeat(150), 'b'.repeat(1000)], ['A'.repeat(120), 'b'.repeat(300)]],
      [['Order SO-104873 shipped', 'Line one\nLine two\r\nLine\tthree'], ['Order SO-104873 shipped', 'Line oneLine twoLinethree']],
      [['\u0001\u001f\u007f\u0085\u009f\n\t', 'Only the body'], ['', 'Only the body']],
      [['😀'.repeat(119) + '👍🏽', '€'.repeat(299) + '😀😀'], ['😀'.repeat(119) + '👍', '€'.repeat(299) + '😀']],
      [['Delivery\u0000 delay', 'a\u0085b\u00a0c\u2028d\u00ad'], ['Delivery delay', 'ab\u00a0c\u2028d\u00ad']],
      [['', ''], ['', '']],
    ];
    const refused = [
      [{ title: null, body: 'x' }, /^notify: argument "title": /],
      [{ body: 'no title' }, /^notify: argument "title": /],
      [{ title: 'no body' }, /^notify: argument "body": /],
      [{ title: 'a number', body: 7 }, /^notify: argument "body": /],
    ];
    const got = await s.run(notifyAll, [
      ...cases.map(([[title, body]]) => ({ title, body })),
      ...refused.map(([args]) => args),
    ]);
    assert.deepEqual(got.slice(0, cases.length), cases.map(() => ({ ok: null })));
    refused.forEach(([args, why], i) => {
      assert.match(got[cases.length + i].error ?? '', why, JSON.stringify(args));
    });

    await waitFor(() => s.home.notifications().length >= cases.length, { what: 'every notification' });
    await sleep(500); // a refused call that showed something anyway would be in by now
    const shown = s.home.notifications();
    assert.deepEqual(shown.map((n) => [n.summary, n.body]), cases.map(([, want]) => want), 'in order, cleaned and cut');
    for (const n of shown) {
      assert.deepEqual([n.app_name, n.app_icon, n.hints['desktop-entry'], n.replaces_id, n.actions],
        ['Velmora', 'com.velmora.desktop', 'com.velmora.desktop', 0, []]);
    }
  });

  test('a body is escaped for a server that renders markup, and sent as it is otherwise; the title never is', async () => {
    const text = { title: 'Parts <b>&</b> tools', body: 'Bolts & nuts <i>in stock</i> > 5' };
    const sent = async (capabilities) => {
      const home = bench.newHome(capabilities.join('-') || 'plain');
      home.notificationCapabilities(capabilities);
      const s = await bench.session({ home });
      await s.navigate(`${bench.config.site}/test/landing`);
      assert.deepEqual(await s.run(notifyAll, [text, text]), [{ ok: null }, { ok: null }]);
      await waitFor(() => home.notifications().length === 2, { what: 'both notifications' });
      assert.equal(home.capabilitiesAsked(), 1, 'the server is asked once');
      return home.notifications().map((n) => [n.summary, n.body]);
    };
    const escaped = 'Bolts &amp; nuts &lt;i&gt;in stock&lt;/i&gt; &gt; 5';
    assert.deepEqual(await sent(['body', 'body-markup']), [[text.title, escaped], [text.title, escaped]]);
    assert.deepEqual(await sent(['body']), [[text.title, text.body], [text.title, text.body]]);
  });

  test('a text that is not valid Unicode does not break the program', async () => {
    const s = await bench.session();
    await s.navigate(`${bench.config.site}/test/landing`);
    const got = await s.run(notifyAll, [{ title: 'lone \ud800 surrogate', body: 'and \udfff another' }, { title: 'after', body: 'still here' }]);
    assert.equal(got.length, 2);
    assert.deepEqual(got[1], { ok: null });
    await waitFor(() => s.home.notifications().some((n) => n.summary === 'after'), { what: 'the notification after it' });
  });

  test('with no session bus the call rejects and the program carries on', async () => {
    const home = bench.newHome('no-bus');
    const s = await bench.session({ home, bus: `unix:path=${path.join(home.root, 'no-bus')}` });
    await s.navigate(`${bench.config.site}/test/landing`);
    const [first, second] = await s.run(notifyAll, [{ title: 'Nobody listens', body: 'x' }, { title: 'Again', body: 'y' }]);
    assert.equal(typeof first.error, 'string', `rejected: ${JSON.stringify(first)}`);
    assert.ok(first.error.length > 0);
    assert.equal(typeof second.error, 'string');
    assert.deepEqual(await s.run(() => window.__velmoraShell.invoke('app_version')), '1.0.0');
  });
});
