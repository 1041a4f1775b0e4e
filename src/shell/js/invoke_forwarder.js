// Private-world half of the invoke bridge. Page scripts cannot reach this world
// or its message handler; it forwards the page's requests together with the
// calling document's own URL, read here when the request arrives.
// The native side installs it called with its limit: a request longer than
// `limit` characters is longer than `limit` bytes, which no command takes, and
// is refused here with the native side's own words (`refusal`), unsent.
((limit, refusal) => {
  "use strict";
  const handler = window.webkit.messageHandlers.velmora;
  // "<id> LF <cmd as JSON> LF <args as JSON>", the id a whole number.
  const REQUEST = /^[1-9][0-9]{0,14}\n[^\n]*\n/;
  const ID = /^([1-9][0-9]{0,14})\n/;
  // One reply event, set up again for each reply; one of its own while it is
  // being dispatched (a page listener of it making a call that answers at once).
  // The page's half reuses its request event the same way: the two halves run
  // in separate script worlds, injected as separate sources, so neither can
  // lend the other a helper.
  let reply = null;
  const send = (text) => {
    if (reply === null || reply.eventPhase !== 0) {
      reply = new CustomEvent("velmora:reply", { detail: text });
    } else {
      reply.initCustomEvent("velmora:reply", false, false, text);
    }
    window.dispatchEvent(reply);
  };
  window.addEventListener(
    "velmora:invoke",
    (event) => {
      const detail = event.detail;
      if (typeof detail !== "string") return;
      if (detail.length > limit) {
        // Only its id is read, from its first characters.
        const id = ID.exec(detail.slice(0, 17));
        if (id === null) return;
        event.preventDefault();
        // Answered later, as the native side answers.
        queueMicrotask(() => send(JSON.stringify({ id: Number(id[1]), ok: false, error: refusal })));
        return;
      }
      if (!REQUEST.test(detail)) return;
      event.preventDefault();
      const split = detail.indexOf("\n");
      const id = Number(detail.slice(0, split));
      // The page's name and arguments go on as the page wrote them: the native
      // side reads them, and this world never parses what the page sent.
      handler.postMessage(location.href + detail.slice(split)).then(
        // The native side answers every call with the JSON text {"ok":…} (a
        // value, or an error text of any length and character): the id goes in front.
        (answer) => send(`{"id":${id},${answer.slice(1)}`),
        (error) => send(JSON.stringify({ id, ok: false, error: String((error && error.message) || error) })),
      );
    },
    true,
  );
})
