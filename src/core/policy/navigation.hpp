#pragma once

// What the main window lets a page load, what it hands to the system, and what becomes
// of a page's request for a new window. Pure functions of the URL text and the site; each
// parses the URL once and allocates nothing beyond that parse (the URL handed on is the
// parse's own serialization, moved out).

#include "core/url/url.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::policy {

// Whether the URL's origin is the site's origin (scheme, host and port; a blob URL takes the
// origin of the URL it wraps; opaque origins are never equal). A text that does not parse
// is never on the site.
bool is_same_site(const url::Url& url, const url::Url& site);
bool is_same_site(std::string_view url, const url::Url& site);
bool is_same_site(std::string_view url);

// The schemes handed to the system's default handler, and nothing else ever is.
inline constexpr std::array<std::string_view, 4> external_schemes = {"http", "https", "mailto",
                                                                     "tel"};
// Whether `scheme` (lower case, as a parsed URL has it) is one of them.
bool is_external_scheme(std::string_view scheme);

// External opening: the complete serialized URL when its scheme is http, https, mailto or
// tel; otherwise (or when it does not parse) nothing, and nothing is opened.
std::optional<std::string> external_url(std::string_view url);
std::optional<std::string> external_url(url::Url&& url);

// The navigation hook's answer. When `allow` is false the navigation is cancelled and
// `open_external`, if set, is handed to the URL opener (its failure is ignored).
struct NavigationDecision {
    bool allow = false;
    std::optional<std::string> open_external;
};

// Allows the site, the local scheme (any host, any path), "http://velmora.localhost/..."
// and the exact text "about:blank"; cancels everything else and opens it externally when
// its scheme is an external one. The local error page is allowed only when the address
// it would offer to try again (load_failure_page_address) is none or one allowed here.
NavigationDecision navigation_decision(std::string_view url, const url::Url& site);
NavigationDecision navigation_decision(std::string_view url);

// The new-window hook's answer; the request itself is always denied (no window is made).
struct NewWindowDecision {
    enum class Action {
        navigate_main, // navigate the main window (if it exists) to `url`, ignoring failure
        open_external, // hand `url` to the URL opener, ignoring failure
        nothing,
    };
    Action action = Action::nothing;
    std::string url; // empty for `nothing`
};

// Only the site rule applies: a site URL goes to the main window, anything else to
// external opening; local pages and blank windows open nothing.
NewWindowDecision new_window_decision(std::string_view url, const url::Url& site);
NewWindowDecision new_window_decision(std::string_view url);

} // namespace vlm::policy
