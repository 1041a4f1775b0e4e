// Run in a private world when a page has loaded with the view focused, and
// when the window is brought back. Where nothing in the page has the focus,
// the body takes it, as in a browser, so that a screen reader has a place in
// the page to read from. A focus given by a script draws no focus ring.
// A window brought back gets the focus when the window manager gives it,
// often after this has run: then the body takes it as the focus arrives.
(() => {
  "use strict";
  const focusBody = () => {
    const body = document.body;
    const active = document.activeElement;
    if (!body || (active && active !== body)) return;
    if (!body.hasAttribute("tabindex")) body.tabIndex = -1;
    body.focus({ preventScroll: true });
  };
  if (document.hasFocus()) focusBody();
  else window.addEventListener("focus", focusBody, { once: true });
})();
