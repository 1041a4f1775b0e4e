#pragma once

// The two fixed addresses the program builds on: the site (SITE read as an absolute URL)
// and the local page's offline view. Both are compiled in; one that does not parse is a
// programming error and stops the process.

#include "core/url/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vlm::policy {

// config::SITE parsed once; stops with "site url" if it does not parse.
const url::Url& site_url();

// navigate_site's address: `path` (a site path beginning with "/") resolved against the
// site URL, e.g. "/account/orders" -> SITE + "/account/orders". Nothing when the path does
// not resolve (then navigate_site does nothing).
std::optional<std::string> site_page_url(std::string_view path, const url::Url& site);
std::optional<std::string> site_page_url(std::string_view path);

// The local page's offline view: "index.html?offline" resolved against the local origin's
// root, "velmora://localhost/index.html?offline". Stops with "local url" if it does not
// parse.
const std::string& local_offline_url();

// Parses `base`, resolves `reference` against it and returns the result's href; stops the
// process with `failure_message` when either step fails. For compiled-in addresses only.
std::string resolve_fixed(std::string_view base, std::string_view reference,
                          std::string_view failure_message);

// Whether the URL is on the local origin: the local scheme with the host "localhost" and no
// port. (A custom scheme has an opaque origin in the URL Standard, so this is a test of its
// own.)
bool is_local_origin(const url::Url& url);

} // namespace vlm::policy
