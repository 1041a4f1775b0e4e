// The site's local storage as the store pages' features use it: storage can be
// disabled or full, and the page must never see that.
// Takes: nothing
// Gives: readStore, writeStore

function readStore(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStore(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Ignored: nothing here is worth disturbing the page for.
  }
}
