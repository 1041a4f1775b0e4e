// Child processes of a test: each in its own process group, output kept in files,
// and every group still alive killed when the test process ends, however it ends.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

const live = new Set();

function killAll(signal = 'SIGKILL') {
  for (const p of live) {
    try {
      process.kill(-p.pid, signal);
    } catch {
      // already gone
    }
  }
}
process.on('exit', () => killAll());
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    killAll();
    process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[sig]);
  });
}

// Thrown by a probe to stop waiting at once (the awaited process died, say).
export class Fatal extends Error {}

// Polls `probe` until it returns a value other than undefined/false/null, or
// throws a timeout error naming `what` (and the last probe error, if any).
export async function waitFor(probe, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined && v !== false && v !== null) return v;
    } catch (err) {
      if (err instanceof Fatal) throw err;
      lastError = err;
    }
    if (Date.now() > deadline) {
      const why = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${why}`);
    }
    await sleep(interval);
  }
}

export class Proc {
  constructor(name, child, outPath, errPath) {
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.outPath = outPath;
    this.errPath = errPath;
    this.exitCode = undefined;
    this.signal = undefined;
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.exitCode = code;
        this.signal = signal;
        resolve({ code, signal });
      });
    });
    // The group may outlive its leader (a daemon it forked): keep it listed until stop().
    live.add(this);
  }

  get running() {
    return this.exitCode === undefined;
  }

  stdout() {
    return this.outPath && fs.existsSync(this.outPath) ? fs.readFileSync(this.outPath, 'utf8') : '';
  }

  stderr() {
    return this.errPath && fs.existsSync(this.errPath) ? fs.readFileSync(this.errPath, 'utf8') : '';
  }

  signalGroup(signal) {
    try {
      process.kill(-this.pid, signal);
      return true;
    } catch {
      return false;
    }
  }

  // Asks the whole group to end, then kills what is left after `grace` ms.
  async stop({ signal = 'SIGTERM', grace = 5000 } = {}) {
    if (this.running) {
      this.signalGroup(signal);
      await Promise.race([this.exited, sleep(grace)]);
    }
    this.signalGroup('SIGKILL');
    await Promise.race([this.exited, sleep(2000)]);
    live.delete(this);
    return { code: this.exitCode, signal: this.signal };
  }
}

// Starts `cmd` in a new process group. Output goes to `logBase`.out/.err when
// given (else it is dropped); with `stdio3`, fd 3 of the child is a pipe that
// the caller reads as `proc.child.stdio[3]`.
export function start(name, cmd, args, { env, cwd, logBase, stdio3 } = {}) {
  const out = logBase ? fs.openSync(`${logBase}.out`, 'w') : 'ignore';
  const err = logBase ? fs.openSync(`${logBase}.err`, 'w') : 'ignore';
  const stdio = ['ignore', out, err];
  if (stdio3) stdio.push('pipe');
  const child = spawn(cmd, args, { env, cwd, stdio, detached: true });
  if (typeof out === 'number') fs.closeSync(out);
  if (typeof err === 'number') fs.closeSync(err);
  const p = new Proc(name, child, logBase && `${logBase}.out`, logBase && `${logBase}.err`);
  child.on('error', (e) => {
    p.spawnError = e;
  });
  return p;
}

// Runs a short command to completion; resolves {code, stdout, stderr}.
export function run(cmd, args, { env, timeout = 30000, input } = {}) {
  return new Promise((resolve) => {
    const child = execFile(cmd, args, { env, timeout, maxBuffer: 64 << 20, encoding: 'buffer' },
      (error, stdout, stderr) => {
        resolve({
          code: error ? (typeof error.code === 'number' ? error.code : -1) : 0,
          stdout: stdout.toString('utf8'),
          stderr: stderr.toString('utf8'),
          error: error && typeof error.code !== 'number' ? error : undefined,
        });
      });
    if (input !== undefined) child.stdin.end(input);
  });
}

// A TCP port that was free a moment ago on 127.0.0.1.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export function portInUse(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const sock = net.connect({ port, host });
    sock.once('connect', () => {
      sock.destroy();
      resolve(true);
    });
    sock.once('error', () => resolve(false));
  });
}

// The processes below `pid` (children, theirs, ...) now, each as
// { pid, comm, ppid }; one that ends meanwhile is left out.
export function descendants(pid) {
  const all = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const [, comm, rest] = /^\d+ \((.*)\) (.*)$/s.exec(fs.readFileSync(`/proc/${name}/stat`, 'utf8'));
      all.push({ pid: Number(name), comm, ppid: Number(rest.split(' ')[1]) });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const parents = new Set([Number(pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (parents.has(p.ppid) && !parents.has(p.pid)) {
        parents.add(p.pid);
        found.push(p);
        grew = true;
      }
    }
  }
  return found;
}

// The page's processes of the program `pid`: the engine's WebKitWebProcess,
// its child, or in the engine's sandbox a child of the bubblewrap between.
export function webProcesses(pid) {
  return descendants(pid).filter((p) => p.comm.startsWith('WebKitWebProces')).map((p) => p.pid);
}
