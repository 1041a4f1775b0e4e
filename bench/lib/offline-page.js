// Body of an async function run in the offline page through WebDriver; `args.step`
// names the part. "Painted" is the end of the first frame after the change: a
// task posted from requestAnimationFrame runs once that frame's style, layout
// and paint are done. The page must change its table outside animation-frame
// callbacks (in tasks, as input and scroll handlers are), or these figures
// would count one frame too many.
const bench = (window.__vlmBench ??= {});
const table = () => document.querySelector('#offline table');
const rows = () => document.getElementById('rows');

// `then(end, frame)`: the frame's end, and when its animation-frame callbacks ran.
function afterFrame(then) {
  requestAnimationFrame(() => {
    const frame = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then(performance.now(), frame);
    channel.port2.postMessage(0);
  });
}

// What the table shows: its rows in the document, the count it states, the first SKU.
function shown() {
  const body = rows();
  const count = table().getAttribute('aria-rowcount');
  return {
    rows: body.rows.length,
    count: count === null ? body.rows.length : Number(count) - 1,
    first: body.rows[0]?.cells[0]?.textContent ?? null,
  };
}

// Resolves once `ready()` gives a value; checked again on every wake().
function until(ready) {
  return new Promise((resolve) => {
    const check = () => {
      const value = ready();
      if (value === undefined) return false;
      resolve(value);
      return true;
    };
    if (!check()) (bench.waiters ??= []).push(check);
  });
}

function wake() {
  bench.waiters = (bench.waiters ?? []).filter((check) => !check());
}

// Scrolls the whole page, a frame at a time: small steps down from the top,
// then jumps across its height as when the scroll bar is dragged. A frame's
// work runs from its first event (the scroll, or the frame callback) to its
// end. With `alone`, the page never sees its scroll events.
async function scrollFrames(alone) {
  const max = document.documentElement.scrollHeight - innerHeight;
  const positions = [];
  for (let i = 1; i <= 60; i++) positions.push(Math.min(max, i * 150));
  for (let i = 0; i < 30; i++) positions.push(Math.round(max * (((i * 11) % 30) + 0.5) / 30));
  positions.push(0);
  const frames = [];
  let start = null;
  const onScroll = (event) => {
    start ??= performance.now();
    if (alone) event.stopImmediatePropagation();
  };
  addEventListener('scroll', onScroll, true);
  await new Promise((resolve) => {
    let k = 0;
    let last = null;
    const frame = (time) => {
      start ??= performance.now();
      const interval = last === null ? null : time - last;
      last = time;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        frames.push({ work: performance.now() - start, interval });
        start = null;
        if (k <= positions.length) requestAnimationFrame(frame);
        else resolve();
      };
      if (k < positions.length) scrollTo(0, positions[k]);
      k++;
      channel.port2.postMessage(0);
    };
    requestAnimationFrame(frame);
  });
  removeEventListener('scroll', onScroll, true);
  return { height: max + innerHeight, frames };
}

switch (args.step) {
  // Armed while the page still probes the site: from the moment cached_products
  // resolves in the page to the first frame that lists the catalog.
  case 'arm-open': {
    let id = null;
    bench.open = null;
    // A request is "<id> LF <name as JSON> LF <arguments as JSON>"; a program
    // built before that sent {"id", "cmd", "args"}.
    addEventListener('velmora:invoke', (event) => {
      if (typeof event.detail !== 'string') return;
      if (event.detail.startsWith('{')) {
        const request = JSON.parse(event.detail);
        if (request.cmd === 'cached_products') id = request.id;
        return;
      }
      const [number, name] = event.detail.split('\n');
      if (name === '"cached_products"') id = Number(number);
    }, true);
    addEventListener('velmora:reply', (event) => {
      if (id === null || typeof event.detail !== 'string' || !event.detail.startsWith(`{"id":${id},`)) return;
      const reply = performance.now();
      // This listener runs before the bridge's own; its microtask runs after the
      // bridge has read the reply and resolved the page's promise, and before
      // the page's code after `await`.
      queueMicrotask(() => {
        bench.resolved = performance.now();
        bench.replyMs = bench.resolved - reply;
      });
    }, true);
    // Rows, or with nothing saved the line that says so.
    const listed = () => !document.getElementById('offline').hidden &&
      (rows().rows.length > 0 || !document.getElementById('empty').hidden);
    new MutationObserver((records, observer) => {
      if (bench.resolved === undefined || !listed()) return;
      observer.disconnect();
      const dom = performance.now();
      afterFrame((end) => {
        bench.open = { first_paint_ms: end - bench.resolved, script_ms: dom - bench.resolved,
          reply_parse_ms: bench.replyMs, ...shown() };
        wake();
      });
    }).observe(document.body, { childList: true, subtree: true, attributes: true });
    return true;
  }

  case 'opened':
    return until(() => bench.open ?? undefined);

  case 'scroll':
    return scrollFrames(false);

  // The engine alone scrolling a table: `args.rows` (texts of four cells) put
  // in once, the page's own rows and scroll handling set aside, the same frames.
  case 'scroll-floor': {
    const body = rows();
    body.style.transform = '';
    body.replaceChildren(...args.rows.map((texts) => {
      const tr = document.createElement('tr');
      texts.forEach((text, c) => {
        const td = tr.appendChild(document.createElement('td'));
        if (c === 0) td.className = 'mono';
        if (c === 2) td.className = 'num';
        td.textContent = text;
      });
      return tr;
    }));
    for (const other of [...table().tBodies]) if (other !== body) other.remove();
    const sizer = document.querySelector('#offline .sizer');
    if (sizer) sizer.style.height = '0';
    scrollTo(0, 0);
    await new Promise((resolve) => afterFrame(resolve));
    return scrollFrames(true);
  }

  // From each keydown in #q to the first frame after the page changed its
  // catalog section, with what the table shows then. The engine's share:
  // with `floor`, a page that only echoes the field; with `repaint`, the page
  // set aside and each key repainting the table in view (its text colour
  // changes), as a key that shows other rows must at least.
  case 'arm-keys': {
    const q = document.getElementById('q');
    if (args.repaint) {
      let dark = false;
      addEventListener('input', (event) => {
        if (event.target !== q) return;
        event.stopImmediatePropagation();
        dark = !dark;
        table().style.color = dark ? '#000000' : '';
      }, true);
    }
    if (args.floor) {
      // The engine's own cost of a key and a frame: a line that shows the field's text.
      const echo = document.getElementById('offline').appendChild(document.createElement('p'));
      q.addEventListener('input', () => {
        echo.textContent = q.value;
      });
    }
    const state = { pending: null, waiting: false, results: [] };
    bench.keys = state;
    addEventListener('keydown', (event) => {
      if (event.target === q) state.pending = { start: performance.now(), key: event.key };
    }, true);
    new MutationObserver(() => {
      if (state.pending === null || state.waiting) return;
      state.waiting = true;
      const done = state.pending;
      const dom = performance.now();
      afterFrame((end, frame) => {
        state.results.push({ key: done.key, ms: end - done.start, script_ms: dom - done.start, render_ms: end - frame,
          query: q.value, ...shown() });
        state.pending = null;
        state.waiting = false;
        wake();
      });
    }).observe(document.getElementById('offline'), { childList: true, subtree: true, characterData: true, attributes: true });
    q.focus();
    return shown();
  }

  case 'key-done':
    return until(() => (bench.keys.results.length > args.count ? bench.keys.results[args.count] : undefined));

  default:
    throw new Error(`unknown step ${args.step}`);
}
