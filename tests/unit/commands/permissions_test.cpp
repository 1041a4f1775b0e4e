// The capability table: its entries, and which page may invoke which command.

#include "core/policy/capabilities.hpp"
#include "core/policy/site.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using vlm::policy::Capability;
using vlm::policy::CapabilityTable;
using vlm::policy::PageKind;
using vlm::url::Url;

const Url& test_site() {
    static const Url site = *Url::parse("https://store.velmora.example");
    return site;
}

const CapabilityTable& table() {
    static const CapabilityTable t = CapabilityTable::build(vlm::policy::capabilities, test_site());
    return t;
}

TEST(CapabilityTable, EntriesPerCommand) {
    const auto commands = table().allowed_commands();
    EXPECT_EQ(std::vector<std::string_view>(commands.begin(), commands.end()),
              std::vector<std::string_view>(vlm::policy::command_names.begin(),
                                            vlm::policy::command_names.end()));
    const auto app_version = table().allowed("app_version");
    ASSERT_EQ(app_version.size(), 3u);
    EXPECT_EQ(app_version[0].capability, "local");
    EXPECT_EQ(app_version[0].page, PageKind::local);
    EXPECT_EQ(app_version[1].capability, "site");
    EXPECT_EQ(app_version[1].page, PageKind::local);
    EXPECT_EQ(app_version[2].page, PageKind::remote);
    ASSERT_EQ(table().allowed("cached_products").size(), 1u);
    EXPECT_EQ(table().allowed("cached_products")[0].page, PageKind::local);
    for (std::string_view command : {"cache_products", "notify", "open_offline", "scanner_mode"})
        EXPECT_EQ(table().allowed(command).size(), 2u) << command;
    for (std::string_view command : vlm::policy::command_names)
        EXPECT_TRUE(table().denied(command).empty());
    // The remote pattern: SITE + "/*", https on the default port, any path, query, fragment.
    const auto& pattern = table().site_pattern();
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::protocol), "https");
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::hostname),
              "store.velmora.example");
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::port), "");
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::pathname), "/*");
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::search), "*");
    EXPECT_EQ(pattern.pattern_string(vlm::url::PatternComponent::hash), "*");
}

// The six commands from each kind of page.
struct PageCase {
    std::string_view name;
    std::string_view url;
    std::array<bool, 6> allowed; // in command_names order
};

constexpr std::array<bool, 6> all = {true, true, true, true, true, true};
constexpr std::array<bool, 6> site_five = {true, true, false, true, true, true};
constexpr std::array<bool, 6> none = {false, false, false, false, false, false};

constexpr PageCase matrix[] = {
    {"local page", "velmora://localhost/index.html", all},
    {"local offline view", "velmora://localhost/index.html?offline", all},
    {"site page", "https://store.velmora.example/parts/brake-pad?x=1#y", site_five},
    {"site page, port written out", "https://store.velmora.example:443/workspace", site_five},
    {"site under http", "http://store.velmora.example/workspace", none},
    {"site on another port", "https://store.velmora.example:8443/workspace", none},
    {"another origin", "https://other.example/", none},
    {"subdomain", "https://www.store.velmora.example/", none},
    // Look-alikes of the local origin are not it.
    {"second local form", "http://velmora.localhost/index.html", none},
    {"local scheme, other host", "velmora://elsewhere/index.html", none},
    {"local scheme, host in capitals", "velmora://LOCALHOST/index.html", none},
    {"local scheme with a port", "velmora://localhost:1/index.html", none},
    {"blob of the site", "blob:https://store.velmora.example/5b1c", none},
    {"about:blank", "about:blank", none},
    {"unparseable", "not a url", none},
};

TEST(CapabilityCheck, Matrix) {
    for (const PageCase& page : matrix) {
        for (std::size_t i = 0; i < vlm::policy::command_names.size(); ++i) {
            const std::string_view command = vlm::policy::command_names[i];
            SCOPED_TRACE(std::string(page.name) + ": " + std::string(command));
            EXPECT_EQ(table().check(command, "main", "main", page.url), page.allowed[i]);
        }
    }
}

TEST(CapabilityCheck, BuiltInAndUnknownCommandsAreRefusedEverywhere) {
    for (std::string_view page :
         {"velmora://localhost/index.html", "https://store.velmora.example/"})
        for (std::string_view command :
             {"plugin:window|get_all_windows", "plugin:event|emit", "plugin:opener|open_url",
              "plugin:notification|notify", "plugin:app|version", "APP_VERSION", "app-version", "",
              "app_version "})
            EXPECT_FALSE(table().check(command, "main", "main", page)) << command << " " << page;
}

TEST(CapabilityCheck, OnlyTheMainWindow) {
    EXPECT_FALSE(table().check("app_version", "other", "other", "velmora://localhost/index.html"));
    EXPECT_FALSE(table().check("app_version", "main2", "main", "velmora://localhost/index.html"));
    // Web view labels are no grant: neither capability names any.
    EXPECT_FALSE(table().check("app_version", "other", "main", "velmora://localhost/index.html"));
}

TEST(CapabilityCheck, DenyEntriesWinOverAllowEntries) {
    constexpr std::array<std::string_view, 1> deny = {"deny-notify"};
    const std::array<Capability, 3> configured = {
        vlm::policy::capabilities[0], vlm::policy::capabilities[1],
        Capability{"no-site-notify", vlm::policy::detail::main_window, {}, false, true, deny}};
    const auto with_deny = CapabilityTable::build(configured, test_site());
    ASSERT_EQ(with_deny.denied("notify").size(), 1u);
    EXPECT_FALSE(with_deny.check("notify", "main", "main", "https://store.velmora.example/x"));
    EXPECT_TRUE(with_deny.check("notify", "main", "main", "velmora://localhost/index.html"));
    EXPECT_TRUE(with_deny.check("scanner_mode", "main", "main", "https://store.velmora.example/"));
}

TEST(CapabilityCheck, SiteOnAPortAndAnIpv6Site) {
    const Url ported = *Url::parse("https://shop.test:8443");
    EXPECT_EQ(vlm::policy::site_pattern_text(ported), "https://shop.test:8443/*");
    const auto t = CapabilityTable::build(vlm::policy::capabilities, ported);
    EXPECT_TRUE(t.check("notify", "main", "main", "https://shop.test:8443/a"));
    EXPECT_FALSE(t.check("notify", "main", "main", "https://shop.test/a"));

    const Url v6 = *Url::parse("https://[::1]:8443");
    EXPECT_EQ(vlm::policy::site_pattern_text(v6), "https://[\\:\\:1]:8443/*");
    const auto t6 = CapabilityTable::build(vlm::policy::capabilities, v6);
    EXPECT_TRUE(t6.check("notify", "main", "main", "https://[0::1]:8443/workspace"));
    EXPECT_FALSE(t6.check("notify", "main", "main", "https://[::2]:8443/workspace"));
}

TEST(CapabilityCheck, ConfiguredTable) {
    EXPECT_TRUE(vlm::policy::check_invoke("cached_products", "main", "main",
                                          "velmora://localhost/index.html"));
    EXPECT_FALSE(vlm::policy::check_invoke("cached_products", "main", "main",
                                           std::string(vlm::policy::site_url().href()) + "x"));
    EXPECT_TRUE(vlm::policy::check_invoke("notify", "main", "main",
                                          std::string(vlm::policy::site_url().href()) + "x"));
}

TEST(Glob, Basics) {
    EXPECT_TRUE(vlm::policy::glob_matches("main", "main"));
    EXPECT_FALSE(vlm::policy::glob_matches("main", "mainx"));
    EXPECT_TRUE(vlm::policy::glob_matches("m*n", "mn"));
    EXPECT_TRUE(vlm::policy::glob_matches("*-?", "window-1"));
    EXPECT_FALSE(vlm::policy::glob_matches("*-?", "window-12"));
    EXPECT_TRUE(vlm::policy::glob_matches("*", ""));
}

} // namespace
