// Run in a private world when a page has loaded with the view focused, and
// when the window is brought back. Where nothing in the page has the focus,
// the body takes it, as in a browser, so that a screen reader has a place in
// the page to read from. A focus given by a script draws no focus ring.
(() => {
  "use strict";
  const body = document.body;
  const active = document.activeElement;
  if (!body || (active && active !== body) || !document.hasFocus()) return;
  if (!body.hasAttribute("tabindex")) body.tabIndex = -1;
  body.focus({ preventScroll: true });
})();
