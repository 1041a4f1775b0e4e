// Scanner mode on the site's pages: while it is on, a badge says so and a
// scanned code opens the site's scan page for it. The menu's toggle reaches
// the page through window.__vlm.scanner.
// Takes: _ (l10n.js); scanKeys (scan_decoder.js); invoke (store_pages/commands.js); styled (store_pages/overlay.js)
// Gives: setUpScannerMode

const BADGE_STYLE =
  "position:fixed;left:16px;bottom:16px;z-index:2147483647;padding:8px 12px;border-radius:8px;background:#17181B;color:#fff;font:500 13px/1.3 system-ui,sans-serif;border:1px solid #5B8CFF;";

// Returns what is left to do once the document is parsed.
function setUpScannerMode() {
  let scanner = false;
  let badge = null;

  function updateBadge() {
    const body = document.body;
    if (!body) {
      return;
    }
    if (scanner && badge === null) {
      badge = styled("div", BADGE_STYLE);
      badge.setAttribute("role", "status");
      badge.textContent = _("Scanner mode: scan a label to look it up");
      body.append(badge);
      body.style.paddingBottom = badge.getBoundingClientRect().height + 32 + "px";
    } else if (!scanner && badge !== null) {
      badge.remove();
      badge = null;
      body.style.paddingBottom = "";
    }
  }

  const keys = scanKeys({
    scanned(code) {
      location.assign("/workspace/scan?code=" + encodeURIComponent(code));
    },
  });

  window.__vlm = {
    scanner(on) {
      scanner = on === true;
      keys.on(scanner);
      updateBadge();
    },
  };

  invoke("scanner_mode").then(
    (result) => window.__vlm.scanner(result === true),
    () => {},
  );
  return updateBadge;
}
