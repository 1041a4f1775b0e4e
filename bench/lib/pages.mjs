// Memory as distinct physical pages: every resident page of a set of processes,
// counted once however many of them (or of the other programs on the machine)
// map it. Read from /proc/PID/pagemap: one 64-bit entry a virtual page, bit 63
// "present", bits 0-54 the page frame number. Unlike PSS, the figure does not
// move when other programs map the same libraries, and unlike adding up RSS it
// does not count a shared library or a shared-memory buffer once a process.
//
// The kernel shows page frame numbers only to a reader with CAP_SYS_ADMIN (root
// here); to anyone else every frame number reads as 0, and the figure is then
// unavailable (undefined), never a guess.
import fs from 'node:fs';

const PAGE = 4096;
const CHUNK = 1 << 16; // virtual pages read at a time (512 kB of entries)

// The address ranges of a process that have resident pages, from smaps, so the
// large reserved but untouched ranges of a JavaScript engine are never read.
function residentRanges(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return [];
  }
  const ranges = [];
  let range;
  for (const line of text.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
    if (head) {
      range = [parseInt(head[1], 16) / PAGE, parseInt(head[2], 16) / PAGE];
      continue;
    }
    if (range && line.startsWith('Rss:')) {
      if (!/^Rss:\s+0 kB/.test(line)) ranges.push(range);
      range = undefined;
    }
  }
  return ranges;
}

// {kb, pages, processes: [{pid, kb}]} for the processes, or undefined when the
// frame numbers cannot be read. `kb` of a process is its resident pages
// (each once within it); the total counts each frame once across all of them.
export function distinctPages(pids) {
  const frames = new Set();
  const processes = [];
  let readable = false;
  const buf = Buffer.alloc(CHUNK * 8);
  const words = new Uint32Array(buf.buffer, buf.byteOffset, CHUNK * 2);
  for (const pid of pids) {
    let fd;
    try {
      fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    let own = 0;
    try {
      for (const [start, end] of residentRanges(pid)) {
        for (let page = start; page < end; page += CHUNK) {
          const count = Math.min(CHUNK, end - page);
          let got;
          try {
            got = fs.readSync(fd, buf, 0, count * 8, page * 8);
          } catch {
            break; // the mapping went away meanwhile
          }
          for (let i = 0; i < got / 8; i++) {
            const high = words[2 * i + 1];
            if (!(high & 0x80000000) || (high & 0x40000000)) continue; // not present, or swapped
            // Bits 32-54 of the frame number are in the high word's low 23 bits.
            const pfn = (high & 0x7fffff) * 0x100000000 + words[2 * i];
            if (pfn === 0) continue;
            readable = true;
            own++;
            frames.add(pfn);
          }
        }
      }
    } finally {
      fs.closeSync(fd);
    }
    processes.push({ pid, kb: (own * PAGE) / 1024 });
  }
  if (!readable) return undefined;
  return { kb: (frames.size * PAGE) / 1024, pages: frames.size, processes };
}
