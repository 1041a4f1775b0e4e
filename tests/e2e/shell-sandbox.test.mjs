// The page's process in its sandbox: a mount namespace of its own, in which
// the user's home folder and the program's files are out of reach; and where
// the system cannot set the sandbox up, one line on stderr and a program that
// still works.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startBench, appUnavailable, waitFor, run } from './lib/bench.mjs';
import { webProcesses } from './lib/proc.mjs';
import { gate } from './lib/gate.mjs';

const WARNING = /^vlm-desktop: the page's process runs without a sandbox, with the user's files in reach: (.*)$/gm;

// What the page's process sees at `file` (a path outside): its own mounts,
// through /proc/<pid>/root.
const seenBy = (pid, file) => path.join(`/proc/${pid}/root`, file);
const mountNamespace = (pid) => fs.readlinkSync(`/proc/${pid}/ns/mnt`);

// The program (below dbus-run-session) and its page's processes, once the
// store's page has loaded.
async function processes(bench, app, since) {
  await bench.site.waitForRequest((e) => e.path === '/workspace', { since, timeout: 30000 });
  const program = await waitFor(() => {
    const pids = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));
    return pids.map(Number).find((p) => {
      try {
        return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0] === bench.config.app &&
          fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${app.home.home}`);
      } catch {
        return false;
      }
    });
  }, { what: 'the program\'s process' });
  const pages = await waitFor(() => webProcesses(program).length > 0 && webProcesses(program),
    { what: 'the page\'s process' });
  return { program, pages };
}

function plant(home) {
  const file = path.join(home.home, 'planted-note.txt');
  fs.writeFileSync(file, 'only the program may read this\n');
  return file;
}

describe('the page\'s process in its sandbox', { skip: gate(appUnavailable()) }, () => {
  let bench;
  before(async () => {
    bench = await startBench('shell-sandbox');
  });
  after(async () => {
    await bench?.stop();
  });

  test('a file planted in the home folder, the program\'s own files and its cookie store are out of the page\'s reach', async () => {
    const home = bench.newHome('confined');
    const planted = plant(home);
    const since = await bench.site.mark();
    const app = await bench.launch({ home });
    const { program, pages } = await processes(bench, app, since);

    assert.equal(fs.readFileSync(seenBy(program, planted), 'utf8'), 'only the program may read this\n',
      'the program itself sees the file');
    const cookies = path.join(home.appDir, 'webkit', 'cookies.sqlite');
    await waitFor(() => fs.existsSync(cookies), { what: 'the cookie store' });
    for (const pid of pages) {
      assert.notEqual(mountNamespace(pid), mountNamespace(program), 'the page has mounts of its own');
      for (const hidden of [planted, home.home, cookies])
        assert.ok(!fs.existsSync(seenBy(pid, hidden)), `${hidden} is out of the page's reach`);
      // Of the data folder, only what the engine mounts for the page itself.
      assert.deepEqual(fs.readdirSync(seenBy(pid, home.appDir)), ['webkit']);
      assert.deepEqual(fs.readdirSync(seenBy(pid, path.join(home.appDir, 'webkit'))), ['mediakeys']);
    }
    assert.doesNotMatch(app.stderr(), WARNING);
    assert.equal((await app.close()).code, 0);
  });

  // Launches the program with `how` (bench.launch's options) and a file
  // planted in its home; checks that it says once why the page runs
  // unconfined, that the page does, and that the program works.
  async function unconfined(c) {
    const home = bench.newHome(c.name.replace(/ /g, '-'));
    const planted = plant(home);
    const since = await bench.site.mark();
    const app = await bench.launch({ home, ...c.how });
    const { program, pages } = await processes(bench, app, since);
    const said = [...app.stderr().matchAll(WARNING)].map((m) => m[1]);
    assert.equal(said.length, 1, `${c.name}: said once (${app.stderr()})`);
    assert.match(said[0], c.why, c.name);
    for (const pid of pages) {
      assert.equal(mountNamespace(pid), mountNamespace(program), `${c.name}: the page runs beside the program`);
      assert.ok(fs.existsSync(seenBy(pid, planted)), `${c.name}: as said, the user's files are in reach`);
    }
    assert.equal((await app.close()).code, 0, c.name);
  }

  // Where bubblewrap is missing or refuses to make the namespaces, seen
  // through a private mount namespace in which a stand-in takes its place
  // (as root only: the stand-in is mounted over the real program).
  const asRoot = process.getuid() === 0 ? false : 'mounting a stand-in over /usr/bin/bwrap needs root';
  test('where bubblewrap or the display cannot serve the sandbox, the program says so once, and why, and shows the page unconfined', { skip: asRoot }, async () => {
    const refusing = path.join(bench.tmp, 'bwrap-refusing');
    fs.writeFileSync(refusing, '#!/bin/sh\necho "bwrap: No permissions to create new namespace, likely because the kernel does not allow non-privileged user namespaces." >&2\nexit 1\n', { mode: 0o755 });
    const absent = path.join(bench.tmp, 'not-a-program');
    fs.writeFileSync(absent, '', { mode: 0o644 });
    const instead = (stand, over) => ({ wrap: ['unshare', '--mount', '--propagation', 'private', '--', 'sh', '-c',
      'mount --bind "$0" "$1" && shift && exec "$@"', stand, over] });
    // The X server still answers on its abstract socket, which the page's
    // process, without a network of its own, cannot reach.
    const noSocketFiles = { wrap: ['unshare', '--mount', '--propagation', 'private', '--', 'sh', '-c',
      'mount -t tmpfs vlm-no-sockets /tmp/.X11-unix && exec "$@"', 'sh'] };
    for (const c of [
      { name: 'bwrap refused', how: instead(refusing, '/usr/bin/bwrap'), why: /^bwrap: No permissions to create new namespace/ },
      { name: 'bwrap missing', how: instead(absent, '/usr/bin/bwrap'), why: /^\/usr\/bin\/bwrap is not installed$/ },
      { name: 'proxy missing', how: instead(absent, '/usr/bin/xdg-dbus-proxy'), why: /^\/usr\/bin\/xdg-dbus-proxy is not installed$/ },
      { name: 'display socket gone', how: noSocketFiles, why: /^the display's socket \/tmp\/\.X11-unix\/X\d+ is not there$/ },
    ]) await unconfined(c);
  });

  // The engine mounts the folder of each bus socket into its D-Bus proxy's
  // sandbox; one that is gone (a stale address) would end the program.
  test('a session or accessibility bus whose folder is gone: said once, the page unconfined, the program running', async () => {
    const gone = path.join(bench.tmp, 'gone');
    for (const c of [
      { name: 'session bus gone', how: { bus: `unix:path=${gone}/session/bus` }, why: /^the session bus's folder .*\/gone\/session is not there$/ },
      { name: 'accessibility bus gone', how: { extraEnv: { AT_SPI_BUS_ADDRESS: `unix:path=${gone}/a11y/bus` } },
        why: /^the accessibility bus's folder .*\/gone\/a11y is not there$/ },
      // Left on the display by an earlier session; the bench removes it before each launch.
      { name: 'display names a gone bus',
        how: { before: () => run('xprop', ['-root', '-f', 'AT_SPI_BUS', '8s', '-set', 'AT_SPI_BUS', `unix:path=${gone}/x11/bus`], { env: bench.env }) },
        why: /^the accessibility bus's folder .*\/gone\/x11 is not there$/ },
    ]) await unconfined(c);
  });

  test('the engine\'s own switch (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS) is said too', async () => {
    const since = await bench.site.mark();
    const app = await bench.launch({ extraEnv: { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' } });
    const { program, pages } = await processes(bench, app, since);
    assert.deepEqual([...app.stderr().matchAll(WARNING)].map((m) => m[1]),
      ['WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set']);
    for (const pid of pages) assert.equal(mountNamespace(pid), mountNamespace(program));
    assert.equal((await app.close()).code, 0);
  });
});
