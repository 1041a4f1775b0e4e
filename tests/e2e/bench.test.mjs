// The bench itself, without the program: the store and its control port, the
// session's notification server, the recording URL handler, and the key
// injector's timing as a GTK window receives it. When these fail, every test of
// the program would fail for a reason that is not the program's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, waitFor, run, x11, buildConfig, keepCopy, SITE_DIR } from './lib/bench.mjs';
import { startSite } from './lib/site.mjs';
import { startKeyRecorder } from './lib/keyrec.mjs';

let bench;
let site;

before(async () => {
  bench = await startBench('bench', { site: false });
  let certDir = bench.config.haveKey ? bench.config.certDir : path.join(bench.tmp, 'cert');
  if (!bench.config.haveKey) {
    const r = await run(path.join(SITE_DIR, 'make-cert'), [certDir]);
    assert.equal(r.code, 0, r.stderr);
  }
  site = await startSite({ port: 0, certDir, dir: bench.dir });
  bench.stoppers.push(() => site.stop());
});

after(async () => {
  await bench?.stop();
});

test('the clean-up keeps what can be copied from a data folder and passes over a FIFO', async () => {
  const from = path.join(bench.tmp, 'hostile-data');
  fs.mkdirSync(path.join(from, 'website-data'), { recursive: true });
  fs.writeFileSync(path.join(from, 'saved.json'), '{"at":"x","items":[]}');
  fs.writeFileSync(path.join(from, 'website-data', 'cookies'), 'c');
  assert.equal((await run('mkfifo', [path.join(from, 'settings.json')])).code, 0);
  fs.symlinkSync('saved.json', path.join(from, 'link.json'));
  const to = path.join(bench.tmp, 'kept');
  keepCopy(from, to);
  assert.deepEqual(fs.readdirSync(to).sort(), ['link.json', 'saved.json', 'website-data']);
  assert.equal(fs.readFileSync(path.join(to, 'website-data', 'cookies'), 'utf8'), 'c');
  assert.equal(fs.readlinkSync(path.join(to, 'link.json')), 'saved.json');
  keepCopy(path.join(bench.tmp, 'no-such-folder'), path.join(bench.tmp, 'kept-nothing'));
  assert.equal(fs.existsSync(path.join(bench.tmp, 'kept-nothing')), false);
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('the store serves its pages and desktop endpoints on every listener', async () => {
  const pages = [
    ['/workspace', 200, 'Workspace'],
    ['/workspace/scan?code=6204-2RS', 200, 'data-found="true"'],
    ['/workspace/scan?code=6204-2rs', 200, 'data-sku="6204-2RS"'],
    ['/workspace/scan?code=NOPE-1', 200, 'No part found'],
    ['/workspace/requests', 200, 'Ask for parts'],
    ['/cart', 200, 'Cart'],
    ['/account/orders', 200, 'SO-104873'],
    ['/search?q=bearing', 200, 'Pillow Block'],
    ['/products/deep-groove-ball-bearing-6200-2rs', 200, '6204-2RS'],
    ['/products/deep-groove-ball-bearing-6200-2rs/', 200, '6204-2RS'],
    ['/products/no-such-part', 404, 'Page not found'],
    ['/robots.txt', 200, 'User-agent'],
    ['/test/links', 200, 'mailto:'],
  ];
  for (const [route, status, text] of pages) {
    const r = await site.request(route);
    assert.equal(r.status, status, route);
    assert.ok(r.body.includes(text), `${route} should contain ${text}`);
  }
  for (const listener of ['http', 'alt', 'other']) {
    const r = await site.request('/test/landing', { listener });
    assert.equal(r.status, 200, listener);
    assert.ok(r.body.includes(`<p id="listener">${listener}</p>`));
  }

  const products = JSON.parse((await site.request('/api/desktop/products?slugs=hydraulic-power-unit-5hp')).body);
  assert.equal(products.data.length, 1);
  assert.deepEqual(Object.keys(products.data[0]).slice(0, 3), ['slug', 'name', 'category']);
  assert.deepEqual(products.data[0].variants.map((v) => v.base_price_cents), [123456, 189900, null]);
  assert.match(products.at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(JSON.parse((await site.request('/api/desktop/products?slugs=nope')).body).data.length, 0);

  const dev = await site.request('/api/desktop/device', { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: '{"id":"desktop:abc","version":"1.0.0"}' });
  assert.equal(dev.status, 204);
  assert.equal((await site.request('/api/desktop/device', { method: 'POST', body: 'x' })).status, 400);
  assert.deepEqual((await site.devices()).map((d) => [d.id, d.version]), [['desktop:abc', '1.0.0']]);

  await site.publish([{ title: 'One', body: 'First' }, { title: 'Two', body: 'Second' }]);
  const all = JSON.parse((await site.request('/api/desktop/notices')).body);
  assert.deepEqual(all.data.map((n) => n.title), ['One', 'Two']);
  const rest = JSON.parse((await site.request(`/api/desktop/notices?after=${all.latest}`)).body);
  assert.deepEqual(rest, { data: [], latest: all.latest });

  const log = await site.log({ path: '/api/desktop/device' });
  assert.equal(log[0].headers['content-type'], 'application/json');
  assert.equal(log[0].body, '{"id":"desktop:abc","version":"1.0.0"}');
  assert.equal(log[0].status, 204);
});

test('the store answers as scripted: status, delay, drop, down and up', async () => {
  await site.reset();
  await site.rule({ path: '/api/desktop/notices', status: 401, times: 1 });
  assert.equal((await site.request('/api/desktop/notices')).status, 401);
  assert.equal((await site.request('/api/desktop/notices')).status, 200, 'the rule applied once');

  await site.rule({ path: '/robots.txt', delay_ms: 400, times: 1 });
  const t0 = Date.now();
  assert.equal((await site.request('/robots.txt')).status, 200);
  assert.ok(Date.now() - t0 >= 380);

  await site.rule({ path_prefix: '/workspace', action: 'drop', times: 1 });
  await assert.rejects(site.request('/workspace'));

  for (const [mode, code] of [['refuse', 'ECONNREFUSED'], ['reset', 'ECONNRESET']]) {
    await site.down(mode, ['site']);
    await assert.rejects(site.request('/robots.txt'), (e) => e.code === code || /socket hang up/.test(e.message), mode);
    assert.equal((await site.request('/robots.txt', { listener: 'alt' })).status, 200, 'other listeners stay up');
    await site.up();
    assert.equal((await site.request('/robots.txt')).status, 200, `up after ${mode}`);
  }
  await site.down('hang');
  await assert.rejects(site.request('/robots.txt', { timeout: 500 }), /timed out/);
  await site.up();
  assert.equal((await site.request('/robots.txt')).status, 200);
});

test('a D-Bus session of the bench records notifications and can refuse them', async () => {
  const home = bench.newHome('dbus');
  const notify = (summary) => [
    'call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.Notify',
    'Velmora', '0', '', summary, 'Body text', '[]', "{'desktop-entry': <'com.velmora.desktop'>}", '5000'];
  const script = [
    'gdbus', ...notify('First').map((a) => `'${a.replace(/'/g, "'\\''")}'`), '&&',
    `touch '${home.sessionDir}/notify-fail'`, '&&',
    '!', 'gdbus', ...notify('Refused').map((a) => `'${a.replace(/'/g, "'\\''")}'`),
  ].join(' ');
  const r = await run('dbus-run-session', home.sessionArgs(['bash', '-c', script]), { env: home.env(bench.env) });
  assert.equal(r.code, 0, r.stderr);
  const got = home.notifications();
  assert.equal(got.length, 1);
  assert.equal(got[0].app_name, 'Velmora');
  assert.equal(got[0].summary, 'First');
  assert.equal(got[0].hints['desktop-entry'], 'com.velmora.desktop');
  assert.equal(got[0].expire_timeout, 5000);
});

test('the default handlers of a bench home record http, https, mailto and tel only', async () => {
  const home = bench.newHome('urls');
  const urls = ['https://example.invalid/x?a=1&b=%20#frag', 'http://127.0.0.1:9/p',
    'mailto:orders@velmora.example?subject=Quote', 'tel:+1-800-555-0123'];
  for (const u of urls) {
    const r = await run('gio', ['open', u], { env: home.env(bench.env) });
    assert.equal(r.code, 0, `${u}: ${r.stderr}`);
  }
  assert.notEqual((await run('gio', ['open', 'ftp://127.0.0.1/x'], { env: home.env(bench.env) })).code, 0);
  await waitFor(() => home.openedUrls().length === urls.length, { what: 'the recorder to log every URL' });
  assert.deepEqual(home.openedUrls().sort(), [...urls].sort());
});

test('vlm-inject types with Shift as key reports of their own at exact gaps, and acts on windows', { skip: !buildConfig().inject && 'vlm-inject was not built' }, async () => {
  const { proc: rec, read, clear } = await startKeyRecorder(bench, 'keyrec');

  await x11.typeKeys(bench.env, 'Ab-_9', { gap: 10, enter: true });
  await waitFor(() => read().length >= 16, { what: 'all key events' });
  const events = read();
  assert.deepEqual(events.map((e) => `${e.type}:${e.key}`), [
    'down:Shift_L', 'down:A', 'up:A', 'up:Shift_L', 'down:b', 'up:b', 'down:minus', 'up:minus',
    'down:Shift_L', 'down:underscore', 'up:underscore', 'up:Shift_L', 'down:9', 'up:9',
    'down:Return', 'up:Return']);
  assert.equal(events[1].shift, true);
  assert.equal(events[4].shift, false);

  for (const gap of [10, 50]) {
    clear();
    await x11.typeKeys(bench.env, 'ABCDEFGHIJ0123456789', { gap });
    await waitFor(() => read().filter((e) => e.type === 'up').length === 30, { what: `20 keys at ${gap} ms` });
    // A scanner's key reports, a gap apart: Shift down, the capital, Shift up,
    // ..., each digit (a key's own release comes with its press).
    const reports = read().filter((e) => e.type === 'down' || e.key === 'Shift_L');
    assert.deepEqual(reports.slice(0, 4).map((e) => `${e.type}:${e.key}`),
      ['down:Shift_L', 'down:A', 'up:Shift_L', 'down:Shift_L']);
    assert.equal(reports.length, 10 * 3 + 10);
    const t = reports.map((e) => e.time);
    const gaps = t.slice(1).map((x, i) => x - t[i]);
    assert.ok(Math.abs(median(gaps) - gap) <= 1, `median gap ${median(gaps)} for ${gap}: ${gaps}`);
    // No drift: the whole run keeps its length (a relative sleep loses time at every key).
    const total = (reports.length - 1) * gap;
    assert.ok(Math.abs(t.at(-1) - t[0] - total) <= 2 + 0.02 * total, `total ${t.at(-1) - t[0]} for ${gap}`);
  }

  const win = await x11.waitForWindow(bench.env, { name: '^vlm-keyrec$' });
  await x11.windowAction(bench.env, win, 'maximize');
  await waitFor(async () => (await x11.wmState(bench.env, win)).includes('MAXIMIZED_VERT'), { what: 'maximized' });
  const g = await x11.geometry(bench.env, win);
  assert.equal(g.width, 1920);
  const shot = await bench.screenshot('keyrec-maximized');
  assert.equal(fs.readFileSync(shot).subarray(1, 4).toString(), 'PNG');
  await x11.windowAction(bench.env, win, 'close');
  await waitFor(() => !rec.running, { what: 'the window to close on WM_DELETE_WINDOW' });
});
