#pragma once

// Which page may invoke which command. The capabilities are fixed data; the table is
// resolved from them once, ordered by command name, and every invoke from a page is
// checked against it before the command runs.

#include "core/url/url.hpp"
#include "core/url/url_pattern.hpp"

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::policy {

// A capability as configured: where it applies and which permissions it carries
// ("allow-<command>" or "deny-<command>", with hyphens for the command's underscores).
struct Capability {
    std::string_view identifier;
    std::span<const std::string_view> windows;  // window label globs
    std::span<const std::string_view> webviews; // web view label globs
    bool local = false;                         // applies to pages of the local origin
    bool site_remote = false;                   // applies to pages matching SITE + "/*"
    std::span<const std::string_view> permissions;
};

namespace detail {
inline constexpr std::array<std::string_view, 1> main_window = {"main"};
inline constexpr std::array<std::string_view, 2> local_permissions = {"allow-app-version",
                                                                      "allow-cached-products"};
inline constexpr std::array<std::string_view, 5> site_permissions = {
    "allow-app-version", "allow-cache-products", "allow-notify", "allow-open-offline",
    "allow-scanner-mode"};
} // namespace detail

// The program's capabilities, in their configured order.
inline constexpr std::array<Capability, 2> capabilities = {{
    {"local", detail::main_window, {}, true, false, detail::local_permissions},
    {"site", detail::main_window, {}, true, true, detail::site_permissions},
}};

enum class PageKind : std::uint8_t { local, remote };

// One resolved entry: a capability and page kind that grants (or denies) a command.
struct CapabilityEntry {
    std::string_view capability;
    PageKind page = PageKind::local;
    const url::UrlPattern* remote = nullptr; // for a remote page: the URL pattern
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
};

class CapabilityTable {
  public:
    // Resolves the capabilities for the commands named in `commands`; the remote pattern
    // is built from `site` (SITE + "/*"). Stops with "site url" if that pattern does not
    // compile; a permission for no command in `commands` stops with "capability <name>".
    static CapabilityTable build(std::span<const Capability> configured, const url::Url& site,
                                 std::span<const std::string_view> commands);

    // The entries granting / denying a command (empty when none).
    std::span<const CapabilityEntry> allowed(std::string_view command) const;
    std::span<const CapabilityEntry> denied(std::string_view command) const;
    // The commands with entries, in order.
    std::vector<std::string_view> allowed_commands() const;

    // The invoke check, given the command, the calling window's and web view's labels and
    // the calling document's own URL: local when that URL is on the local origin, else
    // remote with that URL. A matching deny entry refuses; else a matching allow entry
    // allows; else the invoke is refused. Commands without entries (the shell's built-in
    // ones included) are always refused.
    bool check(std::string_view command, std::string_view window_label,
               std::string_view webview_label, std::string_view document_url) const;

    const url::UrlPattern& site_pattern() const { return *site_pattern_; }

  private:
    std::unique_ptr<url::UrlPattern> site_pattern_;
    std::map<std::string, std::vector<CapabilityEntry>, std::less<>> allowed_;
    std::map<std::string, std::vector<CapabilityEntry>, std::less<>> denied_;
};

// The pattern text of the site's pages: SITE + "/*", its host escaped as pattern text.
std::string site_pattern_text(const url::Url& site);

// Shell-style glob: '*' any run, '?' any one byte.
bool glob_matches(std::string_view pattern, std::string_view text);

} // namespace vlm::policy
