/*
 * Resolves the configured capabilities into two maps, allowed and denied, keyed by command name,
 * and answers each invoke from them. build() turns every permission into entries per page kind;
 * check() classifies the calling document as local or remote, then scans the denied entries before
 * the allowed ones. Remote entries share one compiled site pattern that the table owns, and all
 * entries keep views of the configured data, which must outlive the table.
 */
#include "core/policy/capabilities.hpp"

#include "core/base/config.hpp"
#include "core/base/fatal.hpp"
#include "core/policy/site.hpp"

namespace vlm::policy {

// The configured order of the capabilities is part of the configuration.
static_assert(capabilities.size() == config::capabilities.size() &&
              capabilities[0].identifier == config::capabilities[0] &&
              capabilities[1].identifier == config::capabilities[1]);
// The site's pattern must lie within the URL pattern syntax we match; checked here so that
// a SITE that would need more fails the build rather than the start.
static_assert(!url::unsupported_pattern_syntax(config::SITE).has_value(),
              "SITE makes a URL pattern outside the supported syntax");

namespace {

// An empty list matches nothing. Both configured capabilities leave `webviews` empty, so for them
// the window label alone decides.
bool matches_any(std::span<const std::string_view> globs, std::string_view label) {
    for (std::string_view glob : globs)
        if (glob_matches(glob, label)) return true;
    return false;
}

bool entry_matches(const CapabilityEntry& entry, std::string_view window_label,
                   std::string_view webview_label, bool local, const url::Url* document) {
    if (!matches_any(entry.windows, window_label) && !matches_any(entry.webviews, webview_label))
        return false;
    if (entry.page == PageKind::local) return local;
    // build() gives each remote entry a pattern, so `remote` is dereferenced only where it is set.
    // A null `document`, from a URL that did not parse, matches no remote entry.
    return !local && document != nullptr && entry.remote->test(*document);
}

// The maps' transparent comparator lets find() take the view without building a string. The span
// points into the map and is valid only as long as the table.
std::span<const CapabilityEntry>
entries_of(const std::map<std::string, std::vector<CapabilityEntry>, std::less<>>& map,
           std::string_view command) {
    const auto it = map.find(command);
    if (it == map.end()) return {};
    return it->second;
}

} // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point for the last '*'.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for an empty run; `star` and `mark` remember where to resume
            // if that proves too short.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let it take one more byte and retry what follows it. With
            // "a*bc" on "abbc", the star is empty at first, "c" fails against the second "b", and
            // the retry with the star as "b" matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, as empty runs, may remain: "main*" accepts "main", but
    // "main?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string site_pattern_text(const url::Url& site) {
    std::string text(site.protocol());
    text += "//";
    text += url::escape_pattern_string(site.hostname());
    if (site.port_number()) {
        text += ':';
        text += site.port();
    }
    text += "/*";
    return text;
}

CapabilityTable CapabilityTable::build(std::span<const Capability> configured, const url::Url& site,
                                       std::span<const std::string_view> commands) {
    CapabilityTable table;
    auto pattern = url::UrlPattern::compile(site_pattern_text(site));
    if (!pattern) fatal("site url");
    // Held on the heap so its address survives moves of the table; the remote entries below point
    // to it.
    table.site_pattern_ = std::make_unique<url::UrlPattern>(std::move(*pattern));

    for (const Capability& capability : configured) {
        for (std::string_view permission : capability.permissions) {
            const bool allow = permission.starts_with("allow-");
            if (!allow && !permission.starts_with("deny-"))
                fatal("capability " + std::string(capability.identifier));
            // Drops the prefix, 6 characters for "allow-" and 5 for "deny-", then restores the
            // underscores: "allow-open-offline" becomes "open_offline".
            std::string command(permission.substr(allow ? 6 : 5));
            for (char& c : command)
                if (c == '-') c = '_';
            bool known = false;
            for (std::string_view name : commands)
                known = known || name == command;
            if (!known) fatal("capability " + std::string(capability.identifier));
            auto& entries = (allow ? table.allowed_ : table.denied_)[command];
            // One entry per capability and page kind.
            if (capability.local)
                entries.push_back({capability.identifier, PageKind::local, nullptr,
                                   capability.windows, capability.webviews});
            // Not an alternative to the local entry: "site" sets both flags, so its "allow-notify"
            // yields two entries for `notify`, one for each page kind.
            if (capability.site_remote)
                entries.push_back({capability.identifier, PageKind::remote,
                                   table.site_pattern_.get(), capability.windows,
                                   capability.webviews});
        }
    }
    return table;
}

std::span<const CapabilityEntry> CapabilityTable::allowed(std::string_view command) const {
    return entries_of(allowed_, command);
}

std::span<const CapabilityEntry> CapabilityTable::denied(std::string_view command) const {
    return entries_of(denied_, command);
}

// The names are views of the map's keys, sorted by the map and valid while the table lives. A
// command that is only denied does not appear.
std::vector<std::string_view> CapabilityTable::allowed_commands() const {
    std::vector<std::string_view> names;
    for (const auto& [name, entries] : allowed_)
        names.push_back(name);
    return names;
}

bool CapabilityTable::check(std::string_view command, std::string_view window_label,
                            std::string_view webview_label, std::string_view document_url) const {
    const auto allow = allowed(command);
    // A command nobody allows is refused before the URL is parsed.
    if (allow.empty()) return false;
    // 1. The page kind: local when the document is on the local origin, else remote with
    //    its URL. A URL that does not parse is a remote page that matches no pattern.
    const auto document = url::Url::parse(document_url);
    const bool local = document && is_local_origin(*document);
    const url::Url* remote = document ? &*document : nullptr;
    // 2. A matching deny entry refuses.
    for (const CapabilityEntry& entry : denied(command))
        if (entry_matches(entry, window_label, webview_label, local, remote)) return false;
    // 3. A matching allow entry allows. 4. Otherwise refuse.
    for (const CapabilityEntry& entry : allow)
        if (entry_matches(entry, window_label, webview_label, local, remote)) return true;
    return false;
}

} // namespace vlm::policy
