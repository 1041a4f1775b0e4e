/*
 * Supplies the site's parsed URL and the offline page's address, each built on first use and then
 * shared, and resolves paths against the site. Compiled-in text that fails to parse stops the
 * process, whereas a failing path merely yields nothing.
 */
#include "core/policy/site.hpp"

#include "core/base/config.hpp"
#include "core/base/fatal.hpp"

namespace vlm::policy {

const url::Url& site_url() {
    // The static is initialized once, even with concurrent first calls, so the returned reference
    // stays valid for later callers.
    static const url::Url site = [] {
        auto parsed = url::Url::parse(config::SITE);
        if (!parsed) fatal("site url");
        return std::move(*parsed);
    }();
    return site;
}

std::optional<std::string> site_page_url(std::string_view path, const url::Url& site) {
    auto resolved = url::Url::parse(path, &site);
    if (!resolved) return std::nullopt;
    return std::move(*resolved).take_href();
}

std::optional<std::string> site_page_url(std::string_view path) {
    return site_page_url(path, site_url());
}

std::string resolve_fixed(std::string_view base, std::string_view reference,
                          std::string_view failure_message) {
    // Kept in a local because the second parse takes the base by pointer.
    const auto root = url::Url::parse(base);
    if (!root) fatal(failure_message);
    auto resolved = url::Url::parse(reference, &*root);
    if (!resolved) fatal(failure_message);
    return std::move(*resolved).take_href();
}

const std::string& local_offline_url() {
    static const std::string address =
        resolve_fixed(config::local_root, config::offline_reference, "local url");
    return address;
}

bool is_local_origin(const url::Url& url) {
    return url.scheme() == config::local_scheme && url.has_host() &&
           url.hostname() == "localhost" && !url.port_number();
}

} // namespace vlm::policy
