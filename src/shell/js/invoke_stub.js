// Page side of the invoke bridge, in the page's own world:
// window.__velmoraShell.invoke(cmd, args) -> Promise.
// Requests go to the bridge's private world as a synchronous event whose detail
// is text, "<id> LF <cmd as JSON> LF <args as JSON>"; the private world says
// "accepted" by cancelling the event.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__velmoraShell")) return;
  const REQUEST = "velmora:invoke";
  const REPLY = "velmora:reply";
  const pending = new Map();
  let next = 1;
  const onReply = (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const waiter = pending.get(reply && reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value);
    else waiter.reject(reply.error);
  };
  // One request event, set up again for each call, so a call creates no event
  // object in either world. A call made while it is being dispatched (from a
  // listener of it) gets one of its own.
  let request = null;
  const requestEvent = (detail) => {
    if (request === null || request.eventPhase !== 0) {
      request = new CustomEvent(REQUEST, { detail, cancelable: true });
    } else {
      request.initCustomEvent(REQUEST, false, true, detail);
    }
    return request;
  };
  // The private world may be set up a moment after this script runs in a new
  // document, so a request nobody accepted is offered again for a short while.
  const send = (id, cmd, detail, attempt) => {
    // document.open() drops listeners: arm again on every call. Adding it again
    // is a no-op while it is there; removing it first would drop it from a reply
    // being dispatched when a page listener of that reply calls invoke.
    window.addEventListener(REPLY, onReply);
    const accepted = !window.dispatchEvent(requestEvent(detail));
    if (accepted) return;
    if (attempt < 40) {
      setTimeout(() => send(id, cmd, detail, attempt + 1), attempt < 10 ? 0 : 10);
      return;
    }
    const waiter = pending.get(id);
    pending.delete(id);
    if (waiter) waiter.reject(`${cmd}: the desktop bridge is not available in this document`);
  };
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      let detail;
      try {
        // What JSON leaves out (a function, say) is no arguments, as a member it would be.
        const argsText = args === undefined ? "{}" : (JSON.stringify(args) ?? "{}");
        detail = `${id}\n${JSON.stringify(String(cmd))}\n${argsText}`;
      } catch (error) {
        reject(`${cmd}: arguments are not JSON: ${error && error.message}`);
        return;
      }
      pending.set(id, { resolve, reject });
      send(id, cmd, detail, 0);
    });
  Object.defineProperty(window, "__velmoraShell", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
