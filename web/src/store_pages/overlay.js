// The elements the store pages' features lay over a site's page.
// Takes: nothing
// Gives: styled

// Styles go through the CSSOM: a style attribute would be refused by a site
// policy without 'unsafe-inline'.
function styled(tag, css) {
  const element = document.createElement(tag);
  element.style.cssText = css;
  return element;
}
