// The elements the store pages' features lay over a site's page, in the
// program's language and direction, whatever the page's.
// Takes: LOCALE (l10n.js)
// Gives: styled

// Styles go through the CSSOM: a style attribute would be refused by a site
// policy without 'unsafe-inline'.
function styled(tag, css) {
  const element = document.createElement(tag);
  element.style.cssText = css;
  element.lang = LOCALE.lang;
  element.dir = LOCALE.dir;
  return element;
}
