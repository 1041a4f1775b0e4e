// What the figures were measured on, and the memory of a program's processes.
import fs from 'node:fs';
import os from 'node:os';
import { execFileSync } from 'node:child_process';

function firstLine(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split('\n')[0].trim();
  } catch {
    return '';
  }
}

export function loadavg() {
  return fs.readFileSync('/proc/loadavg', 'utf8').trim().split(/\s+/).slice(0, 3).map(Number);
}

export function machine() {
  const cpu = /model name\s*:\s*(.*)/.exec(fs.readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? os.cpus()[0]?.model;
  const memKb = Number(/MemTotal:\s+(\d+)/.exec(fs.readFileSync('/proc/meminfo', 'utf8'))?.[1] ?? 0);
  return {
    cores: os.availableParallelism?.() ?? os.cpus().length,
    cpu,
    memory_gb: Math.round(memKb / 1024 / 1024 * 10) / 10,
    kernel: os.release(),
    webkitgtk: firstLine('pkg-config', ['--modversion', 'webkit2gtk-4.1']),
    chromium: firstLine('/usr/lib/chromium/chromium', ['--version']),
    loadavg_start: loadavg(),
  };
}

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return undefined;
  }
}

// Every live process: pid, parent, process group, name, command line.
export function processes() {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readProc(name, 'stat');
    if (!stat) continue;
    // The name is in parentheses and may hold spaces or parentheses itself.
    const close = stat.lastIndexOf(')');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const fields = stat.slice(close + 2).split(' ');
    const cmdline = (readProc(name, 'cmdline') ?? '').split('\0').filter(Boolean);
    // utime + stime, in clock ticks (100 a second on Linux).
    const ticks = Number(fields[11]) + Number(fields[12]);
    out.push({ pid: Number(name), ppid: Number(fields[1]), pgid: Number(fields[2]), comm, cmdline, ticks });
  }
  return out;
}

// Pss, and the private part (Private_Clean + Private_Dirty), of one process in kB.
export function memoryKb(pid) {
  const text = readProc(pid, 'smaps_rollup') ?? '';
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty'), rss: field('Rss') };
}

// What the processes would take if nothing else ran: their anonymous and shared
// memory in proportion (shared only among themselves), plus each mapped file's
// resident pages once (the most any one of them has resident), so a library's
// pages count in full whether or not other programs map it too. kB.
export function aloneKb(pids) {
  let anon = 0;
  const files = new Map();
  for (const pid of pids) {
    const rollup = readProc(pid, 'smaps_rollup') ?? '';
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    anon += field('Pss_Anon') + field('Pss_Shmem');
    const perFile = new Map();
    let key;
    for (const line of (readProc(pid, 'smaps') ?? '').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ (\S+) (\d+)\s*(.*)$/.exec(line);
      if (head) {
        // File mappings only: a device and inode, and not a shared-memory file.
        key = head[2] !== '0' && !/^\/(dev\/shm|memfd:|SYSV)/.test(head[3]) && !head[3].startsWith('/memfd:')
          ? `${head[1]}:${head[2]}` : undefined;
        continue;
      }
      if (key) {
        const m = /^Rss:\s+(\d+) kB/.exec(line);
        if (m) perFile.set(key, (perFile.get(key) ?? 0) + Number(m[1]));
      }
    }
    for (const [k, kb] of perFile) files.set(k, Math.max(files.get(k) ?? 0, kb));
  }
  let file = 0;
  for (const kb of files.values()) file += kb;
  return anon + file;
}

// A process's name, with Chromium's process type where it has one.
function label(p) {
  // Chromium rewrites its command line into one string with spaces.
  const args = p.cmdline.flatMap((a) => a.split(' '));
  const arg = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  const type = arg('type');
  if (!type) return p.comm;
  const sub = arg('utility-sub-type');
  return `${p.comm}:${sub ? sub.split('.').slice(-1)[0] : type}`;
}

// The processes of one program: the tree under `root`, its process group, and
// any process whose command line mentions `marker` (a helper that left the
// tree, as crash handlers do). Returns {kb, uss_kb, processes: [{pid, comm, kb, uss_kb}]}:
// kb is PSS, which shares a library's pages among every process on the machine
// that maps them; uss_kb is the pages no other process maps.
export function programPss(root, { marker } = {}) {
  const all = processes();
  const chosen = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (!chosen.has(p.pid) && (chosen.has(p.ppid) || p.pgid === root ||
          (marker && p.cmdline.some((a) => a.includes(marker))))) {
        chosen.add(p.pid);
        grew = true;
      }
    }
  }
  const list = all.filter((p) => chosen.has(p.pid)).map((p) => {
    const m = memoryKb(p.pid);
    return { pid: p.pid, comm: label(p), kb: m.pss, uss_kb: m.uss, ticks: p.ticks };
  });
  return { kb: list.reduce((a, p) => a + p.kb, 0), uss_kb: list.reduce((a, p) => a + p.uss_kb, 0),
    alone_kb: aloneKb(list.map((p) => p.pid)), ticks: list.reduce((a, p) => a + p.ticks, 0), processes: list };
}
