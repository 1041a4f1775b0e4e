// Body of an async function run in the offline page with `args` {arm: true} once,
// then polled with {} : from each keydown on #q to the first frame after #rows
// was rebuilt (the mutation, then requestAnimationFrame, then a task queued
// from it, which runs once that frame's rendering update is done).
if (args.arm) {
  const q = document.getElementById('q');
  const rows = document.getElementById('rows');
  const state = { pending: null, waiting: false, results: [] };
  window.__vlmKeys = state;
  window.addEventListener('keydown', (e) => {
    if (e.target === q) state.pending = { start: performance.now(), key: e.key };
  }, true);
  new MutationObserver(() => {
    if (state.pending === null || state.waiting) return;
    state.waiting = true;
    const done = state.pending;
    requestAnimationFrame(() => {
      const mc = new MessageChannel();
      mc.port1.onmessage = () => {
        state.results.push({ key: done.key, ms: performance.now() - done.start, rows: rows.children.length });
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
