"use strict";

// The error page's script: the reason for each failure code (a certificate's
// problems spelt out), the failed address offered again only when it is a web
// address, Try again in the page's place, and plain text only.

const test = require("node:test");
const assert = require("node:assert/strict");
const { JSDOM } = require("jsdom");
const { source, flush } = require("./harness.js");

const PAGE = "velmora://localhost/error.html";
const STORE = "https://store.velmora.test/account/orders?page=2";

// Opens error.html with `query`; location.replace is recorded.
async function openErrorPage(query) {
  const dom = new JSDOM(source("error/error.html"), { url: PAGE + query, runScripts: "outside-only" });
  const window = dom.window;
  const replaced = [];
  const location = {
    get search() {
      return window.location.search;
    },
    replace(url) {
      replaced.push(String(url));
    },
  };
  window.__testLocation = location;
  window.eval(`(function (location) {\n"use strict";\n${source("error/error.js")}\n})(window.__testLocation);`);
  await flush();
  const byId = (id) => window.document.getElementById(id);
  return { window, byId, replaced };
}

const query = (params) => "?" + new URLSearchParams(params).toString();

test("the reason for each failure, and any other code as a failure of its own kind", async () => {
  const cases = [
    ["refused", "The store did not accept the connection. It may be down for a moment."],
    ["unreachable", "This computer cannot reach the store. Check the network connection."],
    ["not-found", "The store's address could not be found. Check the network connection."],
    ["timed-out", "The store took too long to answer."],
    ["interrupted", "The connection to the store was interrupted."],
    ["stopped", "The page stopped working. Try again to load it anew."],
    ["other", "Something went wrong while loading the page."],
    ["toString", "Something went wrong while loading the page."],
    ["", "Something went wrong while loading the page."],
  ];
  for (const [reason, text] of cases) {
    const page = await openErrorPage(query({ url: STORE, reason }));
    assert.equal(page.byId("reason").textContent, text, reason);
    // The title names the page, apart from the others of the program.
    assert.equal(page.byId("reason").ownerDocument.title, "Page not loaded — Velmora");
  }
});

test("a refused certificate names its problems; unknown ones are left out", async () => {
  const lead = "The store's identity could not be confirmed, so the page was not loaded";
  const cases = [
    ["unknown-ca", `${lead}: its certificate is not from an authority this computer trusts.`],
    ["expired,bad-identity", `${lead}: its certificate has expired; its certificate is for another address.`],
    ["revoked,bogus", `${lead}: its certificate has been revoked.`],
    ["", `${lead}.`],
  ];
  for (const [certificate, text] of cases) {
    const page = await openErrorPage(query({ url: STORE, reason: "certificate", certificate }));
    assert.equal(page.byId("reason").textContent, text, certificate);
  }
});

test("Try again replaces the page with the failed address; the address shows as text", async () => {
  const page = await openErrorPage(query({ url: STORE, reason: "refused" }));
  assert.equal(page.byId("address").textContent, STORE);
  assert.equal(page.byId("where").hidden, false);
  assert.equal(page.byId("retry").hidden, false);
  assert.equal(page.window.document.activeElement, page.byId("retry"));
  assert.equal(page.byId("catalog").getAttribute("href"), "index.html?offline");
  page.byId("retry").click();
  assert.deepEqual(page.replaced, [STORE]);

  const markup = "https://store.velmora.test/<b>bold</b>";
  const odd = await openErrorPage(query({ url: markup, reason: "refused" }));
  assert.equal(odd.byId("address").textContent, new URL(markup).href);
  assert.equal(odd.byId("address").children.length, 0, "never markup");
});

test("an address that is not a web address is not offered again", async () => {
  for (const url of ["javascript:alert(1)", "velmora://localhost/index.html", "data:text/html,x", "not a url", ""]) {
    const page = await openErrorPage(query({ url, reason: "refused" }));
    assert.equal(page.byId("retry").hidden, true, url);
    assert.equal(page.byId("where").hidden, true, url);
    assert.equal(page.window.document.activeElement, page.byId("catalog"), url);
    page.byId("retry").click();
    assert.deepEqual(page.replaced, [], url);
  }
  const bare = await openErrorPage("");
  assert.equal(bare.byId("reason").textContent, "Something went wrong while loading the page.");
});
