// Body of an async function run in the offline page with `args` {arm: true} once,
// then polled with {}: from each keydown on #q to the first frame after #rows
// was rebuilt. Marks: the input handler's DOM work ends when the mutation is
// observed; the frame's script part ends in requestAnimationFrame; a task
// queued from there runs once that frame's style, layout and paint are done.
if (args.arm) {
  const q = document.getElementById('q');
  const rows = document.getElementById('rows');
  const state = { pending: null, waiting: false, results: [] };
  window.__vlmKeys = state;
  if (args.sheet) {
    // A candidate style rule, for measuring what it would change.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(args.sheet);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }
  window.addEventListener('keydown', (e) => {
    if (e.target === q) state.pending = { start: performance.now(), key: e.key };
  }, true);
  new MutationObserver(() => {
    if (state.pending === null || state.waiting) return;
    state.waiting = true;
    const done = state.pending;
    const dom = performance.now();
    requestAnimationFrame(() => {
      const frame = performance.now();
      const mc = new MessageChannel();
      mc.port1.onmessage = () => {
        const end = performance.now();
        state.results.push({ key: done.key, ms: end - done.start, script_ms: dom - done.start,
          render_ms: end - frame, rows: rows.children.length });
        state.pending = null;
        state.waiting = false;
      };
      mc.port2.postMessage(0);
    });
  }).observe(rows, { childList: true });
  q.focus();
  return { rows: rows.children.length };
}
return window.__vlmKeys.results.length;
