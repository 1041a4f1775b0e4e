// The program's commands as the store pages' features call them, and the
// overlays they add to a page.
// Takes: nothing
// Gives: invoke, styled

// Outside the application there is no shell: every command then answers null.
function invoke(cmd, args = {}) {
  const shell = window.__velmoraShell;
  if (!shell || typeof shell.invoke !== "function") {
    return Promise.resolve(null);
  }
  try {
    return Promise.resolve(shell.invoke(cmd, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Styles go through the CSSOM: a style attribute would be refused by a site
// policy without 'unsafe-inline'.
function styled(tag, css) {
  const element = document.createElement(tag);
  element.style.cssText = css;
  return element;
}
