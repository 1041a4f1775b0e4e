// The store's key log page (/test/keys) for the scanner tests: it logs every
// key event its own listeners see, and keeps the log in session storage when
// it goes away, for a burst that ends in a navigation.

// Loads the page and waits for the bridge and the log.
export async function loadKeyLog(s, site) {
  await s.navigate(`${site}/test/keys`);
  await s.waitForScript(() => window.__vlm !== undefined && Array.isArray(window.__test?.keys),
    [], { what: 'the bridge and the key log' });
}

// An empty log, with the keyboard focus in the page rather than a field.
export async function clearKeyLog(s) {
  await s.run(() => {
    sessionStorage.removeItem('vlm-test-keys');
    addEventListener('pagehide', () => sessionStorage.setItem('vlm-test-keys', JSON.stringify(window.__test.keys)));
    document.activeElement?.blur();
    window.__test.clear();
  });
}

// Empties the log once the page has seen `key` released: the last key of a
// chord sent before, whose events may reach the page after the program has
// acted on the chord.
export async function clearKeyLogAfter(s, key) {
  await s.waitForScript((k) => window.__test.keys.some((e) => e.type === 'keyup' && e.key === k), [key],
    { what: `the page to see ${key} released` });
  await s.run(() => window.__test.clear());
}

export const keydowns = (list) => list.filter((k) => k.type === 'keydown');
