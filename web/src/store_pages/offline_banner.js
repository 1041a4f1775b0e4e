// The offline banner: while the network is down, a banner on the site's page
// offers the saved catalog.
// Takes: _ (l10n.js); invoke (store_pages/commands.js); styled (store_pages/overlay.js)
// Gives: setUpOfflineBanner

const BANNER_STYLE =
  "position:fixed;inset:0 0 auto 0;z-index:2147483647;padding:12px 16px;background:#17181B;color:#fff;font:500 14px/1.4 system-ui,sans-serif;display:flex;gap:12px;align-items:center;flex-wrap:wrap;";
const BANNER_BUTTON_STYLE =
  "min-height:44px;padding:0 12px;border-radius:8px;border:1px solid #F2C46A;background:transparent;color:#fff;font:inherit;cursor:pointer;";

function setUpOfflineBanner() {
  let banner = null;

  function onOffline() {
    if (banner !== null || !document.body) {
      return;
    }
    banner = styled("div", BANNER_STYLE);
    banner.setAttribute("role", "alert");
    const button = styled("button", BANNER_BUTTON_STYLE);
    button.type = "button";
    button.textContent = _("Open the saved catalog");
    button.addEventListener("click", () => {
      invoke("open_offline").catch(() => {});
    });
    banner.append(_("You are offline.") + " ", button);
    document.body.append(banner);
  }

  function onOnline() {
    if (banner !== null) {
      banner.remove();
      banner = null;
    }
  }

  window.addEventListener("offline", onOffline);
  window.addEventListener("online", onOnline);
}
