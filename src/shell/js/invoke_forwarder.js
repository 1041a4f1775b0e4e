// Private-world half of the invoke bridge. Page scripts cannot reach this world
// or its message handler; it forwards the page's requests together with the
// calling document's own URL, read here when the request arrives.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.velmora;
  const reply = (text) =>
    window.dispatchEvent(new CustomEvent("velmora:reply", { detail: text }));
  window.addEventListener(
    "velmora:invoke",
    (event) => {
      if (typeof event.detail !== "string") return;
      let request;
      try {
        request = JSON.parse(event.detail);
      } catch {
        return;
      }
      if (!request || !Number.isSafeInteger(request.id) || typeof request.cmd !== "string") return;
      event.preventDefault();
      const id = request.id;
      // One JSON text crosses to the native side faster than an object would.
      const args = JSON.stringify(request.args === undefined ? {} : request.args);
      const message = JSON.stringify([request.cmd, location.href, args]);
      handler.postMessage(message).then(
        // The native side answers every call with the JSON text {"ok":…} (a
        // value, or an error text of any length and character): the id goes in front.
        (answer) => reply(`{"id":${id},${answer.slice(1)}`),
        (error) =>
          reply(JSON.stringify({ id, ok: false, error: String((error && error.message) || error) })),
      );
    },
    true,
  );
})();
