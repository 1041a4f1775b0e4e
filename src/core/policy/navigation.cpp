#include "core/policy/navigation.hpp"

#include "core/base/config.hpp"
#include "core/policy/load_failure.hpp"
#include "core/policy/site.hpp"

#include <algorithm>

namespace vlm::policy {

namespace {

// "http" with the host <local scheme>.localhost: the second form of the local origin.
bool is_local_http_form(const url::Url& url) {
    constexpr std::string_view suffix = ".localhost";
    const std::string_view host = url.hostname();
    return url.scheme_kind() == url::SchemeKind::http &&
           host.size() == config::local_scheme.size() + suffix.size() &&
           host.starts_with(config::local_scheme) && host.ends_with(suffix);
}

} // namespace

bool is_same_site(const url::Url& url, const url::Url& site) {
    return url.same_origin(site);
}

bool is_same_site(std::string_view url, const url::Url& site) {
    const auto parsed = url::Url::parse(url);
    return parsed && is_same_site(*parsed, site);
}

bool is_same_site(std::string_view url) {
    return is_same_site(url, site_url());
}

bool is_external_scheme(std::string_view scheme) {
    return std::ranges::find(external_schemes, scheme) != external_schemes.end();
}

std::optional<std::string> external_url(url::Url&& url) {
    // The parser has already lower-cased the scheme.
    if (!is_external_scheme(url.scheme())) return std::nullopt;
    return std::move(url).take_href();
}

std::optional<std::string> external_url(std::string_view url) {
    auto parsed = url::Url::parse(url);
    if (!parsed) return std::nullopt;
    return external_url(std::move(*parsed));
}

NavigationDecision navigation_decision(std::string_view url, const url::Url& site) {
    auto parsed = url::Url::parse(url);
    if (parsed) {
        // 1. On the site: allow.
        if (is_same_site(*parsed, site)) return {true, std::nullopt};
        // 2. The local scheme, any host and path, and 3. "http" with the host
        // "<local scheme>.localhost": allow. But the error page offers its address
        // again: a page may open it naming only an address allowed here itself.
        const bool local = parsed->scheme() == config::local_scheme || is_local_http_form(*parsed);
        if (local) {
            const auto named = load_failure_page_address(*parsed);
            const bool allowed =
                !named || named->empty() || navigation_decision(*named, site).allow;
            return {allowed, std::nullopt};
        }
    }
    // 4. Exactly "about:blank", nothing before or after: allow.
    if (url == "about:blank") return {true, std::nullopt};
    // 5. Otherwise cancel, and open it externally when its scheme is an external one.
    if (!parsed) return {false, std::nullopt};
    return {false, external_url(std::move(*parsed))};
}

NavigationDecision navigation_decision(std::string_view url) {
    return navigation_decision(url, site_url());
}

NewWindowDecision new_window_decision(std::string_view url, const url::Url& site) {
    using Action = NewWindowDecision::Action;
    auto parsed = url::Url::parse(url);
    if (!parsed) return {Action::nothing, {}};
    // 1. On the site: the main window goes there instead.
    if (is_same_site(*parsed, site)) return {Action::navigate_main, std::move(*parsed).take_href()};
    // 2. Otherwise external opening.
    if (auto external = external_url(std::move(*parsed)))
        return {Action::open_external, std::move(*external)};
    return {Action::nothing, {}};
}

NewWindowDecision new_window_decision(std::string_view url) {
    return new_window_decision(url, site_url());
}

} // namespace vlm::policy
