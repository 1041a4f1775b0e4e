// The desktop's part of the site's pages: scanner mode, product capture, the
// offline banner and desktop notices. Runs at document start of every top-level
// document of the window and acts only on the site's own documents, once.
// Takes: SITE (the build); setUpScannerMode (store_pages/scanner_mode.js)
// Takes: setUpProductCapture (store_pages/product_capture.js); setUpOfflineBanner (store_pages/offline_banner.js)
// Takes: setUpNoticePoller (store_pages/notice_poller.js)
// Gives: nothing

function isTopFrame() {
  try {
    return window.top === window;
  } catch {
    return false;
  }
}

function start() {
  // Each feature is set up now; what it leaves for the parsed document runs then.
  const whenParsed = [setUpScannerMode(), setUpProductCapture(), setUpOfflineBanner(), setUpNoticePoller()].filter(
    (step) => step !== undefined,
  );
  const onReady = () => {
    for (const step of whenParsed) {
      step();
    }
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", onReady, { once: true });
  } else {
    onReady();
  }
}

if (location.origin === SITE && isTopFrame() && !("__vlm" in window)) {
  start();
}
