// The page shown in place of a store page that could not be loaded: the
// address, why in a few plain words, a way to try again and the saved catalog.
// The native side gives the address and the reason in the query; a page that
// anyone can open, so the address is only offered again when it is a web address.

const REASONS = {
  refused: "The store did not accept the connection. It may be down for a moment.",
  unreachable: "This computer cannot reach the store. Check the network connection.",
  "not-found": "The store's address could not be found. Check the network connection.",
  "timed-out": "The store took too long to answer.",
  interrupted: "The connection to the store was interrupted.",
  certificate: "The store's identity could not be confirmed, so the page was not loaded",
  stopped: "The page stopped working. Try again to load it anew.",
  other: "Something went wrong while loading the page.",
};

const CERTIFICATE = {
  "unknown-ca": "its certificate is not from an authority this computer trusts",
  "bad-identity": "its certificate is for another address",
  "not-activated": "its certificate is not valid yet",
  expired: "its certificate has expired",
  revoked: "its certificate has been revoked",
  insecure: "its certificate is signed in an insecure way",
  unchecked: "its certificate could not be checked",
};

// The failed address when it is one to go back to (http or https), else null.
function retryAddress(text) {
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

function reasonText(reason, certificate) {
  if (reason === "certificate") {
    const problems = certificate
      .split(",")
      .map((code) => CERTIFICATE[code])
      .filter((text) => text !== undefined);
    return REASONS.certificate + (problems.length === 0 ? "." : ": " + problems.join("; ") + ".");
  }
  return Object.hasOwn(REASONS, reason) ? REASONS[reason] : REASONS.other;
}

// What the page says for its query: { address, reason }.
function explain(search) {
  const query = new URLSearchParams(search);
  return {
    address: retryAddress(query.get("url") ?? ""),
    reason: reasonText(query.get("reason") ?? "", query.get("certificate") ?? ""),
  };
}

function show() {
  const { address, reason } = explain(location.search);
  document.getElementById("reason").textContent = reason;
  const retry = document.getElementById("retry");
  if (address !== null) {
    document.getElementById("address").textContent = address;
    document.getElementById("where").hidden = false;
    retry.hidden = false;
    // In place of this page, so Back leads where it led before the failure.
    retry.addEventListener("click", () => location.replace(address));
    retry.focus();
  } else {
    document.getElementById("catalog").focus();
  }
}

show();
