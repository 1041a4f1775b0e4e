// The capability table: its entries, and which page may invoke which command,
// as the program resolves it for its commands; and the rejections of an invoke.

#include "core/commands/invoke.hpp"
#include "core/commands/permissions.hpp"
#include "core/data/app_state.hpp"
#include "core/policy/site.hpp"
#include "data/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using vlm::policy::Capability;
using vlm::policy::CapabilityTable;
using vlm::policy::PageKind;
using vlm::url::Url;

// The parse runs once, on the first call, and later calls share the result. The shared table() and
// the deny test are built for this site, so its pages are the remote pages those tests expect to
// be granted.
const Url& test_site() {
    static const Url site = *Url::parse("https://store.velmora.example");
    return site;
}

// The command table's names, in its order.
const std::vector<std::string_view>& command_names() {
    // Filled once by a lambda that is called on the spot. The elements are views, so the name text
    // behind vlm::commands() has to outlive this vector.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const vlm::Command& command : vlm::commands())
            out.push_back(command.name);
        return out;
    }();
    return names;
}

// Supplies the program's real command names, so a test varies just the capabilities and the site.
CapabilityTable build(std::span<const Capability> configured, const Url& site) {
    return CapabilityTable::build(configured, site, command_names());
}

const CapabilityTable& table() {
    // Built on the first call from the program's own capabilities and then shared. Callers get a
    // const reference, so no test can change what the next one sees; a test that needs another
    // table calls build.
    static const CapabilityTable t = build(vlm::policy::capabilities, test_site());
    return t;
}

TEST(CapabilityTable, EntriesPerCommand) {
    const auto allowed = table().allowed_commands(); // ordered by name
    // auto drops the reference and makes a copy. Sorting the shared vector itself would break the
    // matrix test, which pairs names with expected values by position.
    auto names = command_names();
    std::sort(names.begin(), names.end());
    // Equality works both ways: a command that no capability grants fails here, and so does a
    // grant for a name outside the command table.
    EXPECT_EQ(allowed, names);
    // A local page reaches app_version through two entries, one from each capability, while a site
    // page has the single remote one. The site capability therefore contributes an entry for each
    // kind of page.
    const auto app_version = table().allowed("app_version");
    ASSERT_EQ(app_version.size(), 3u);
    EXPECT_EQ(app_version[0].capability, "local");
    EXPECT_EQ(app_version[0].page, PageKind::local);
    EXPECT_EQ(app_version[1].capability, "site");
    EXPECT_EQ(app_version[1].page, PageKind::local);
    EXPECT_EQ(app_version[2].page, PageKind::remote);
    // The single entry is for local pages, which is why the fourth value of site_five below is
    // false.
    ASSERT_EQ(table().allowed("cached_products").size(), 1u);
    EXPECT_EQ(table().allowed("cached_products")[0].page, PageKind::local);
    for (std::string_view command : {"cache_products", "notify", "open_offline", "scanner_mode"})
        EXPECT_EQ(table().allowed(command).size(), 2u) << command;
    for (std::string_view command : command_names())
        EXPECT_TRUE(table().denied(command).empty());
    // The remote pattern: SITE + "/*", https on the default port, any path, query, fragment.
    const auto& pattern = table().site_pattern();
    // The empty port stands for the default one of https, 443. A site URL that writes :443 out
    // still matches, while :8443 does not; the matrix below tries both.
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
    std::array<bool, 6> allowed; // in the command table's order
};

// app_version, scanner_mode, cache_products, cached_products, open_offline, notify
constexpr std::array<bool, 6> all = {true, true, true, true, true, true};
// Position 3, counting from 0, is cached_products: the site may store products but not read them
// back.
constexpr std::array<bool, 6> site_five = {true, true, true, false, true, true};
constexpr std::array<bool, 6> none = {false, false, false, false, false, false};

// Each row changes one thing about a page that would be granted, such as the scheme, port or host,
// so a failing row points at the part of the URL that was compared wrongly. The last row expects a
// page that does not parse to be refused like a foreign one.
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
        // Guards the positional pairing. A command added to the table stops the test here until
        // the three arrays gain a value for it, instead of reading past the end of allowed.
        ASSERT_EQ(command_names().size(), page.allowed.size());
        for (std::size_t i = 0; i < command_names().size(); ++i) {
            const std::string_view command = command_names()[i];
            SCOPED_TRACE(std::string(page.name) + ": " + std::string(command));
            // The arguments are the command, the window label, the web view label and the page's
            // URL. Both labels stay "main", so the URL alone decides the outcome across the rows.
            EXPECT_EQ(table().check(command, "main", "main", page.url), page.allowed[i]);
        }
    }
}

// Names are compared exactly: another case, a hyphen for the underscore, a trailing space or an
// empty name finds no entry. The local page is tried too, since it may call all six real commands
// and would show a loose match.
TEST(CapabilityCheck, BuiltInAndUnknownCommandsAreRefusedEverywhere) {
    for (std::string_view page :
         {"velmora://localhost/index.html", "https://store.velmora.example/"})
        for (std::string_view command :
             {"shell.windows.list", "shell.event.emit", "shell.opener.open",
              "shell.notification.show", "shell.app.version", "APP_VERSION", "app-version", "",
              "app_version "})
            EXPECT_FALSE(table().check(command, "main", "main", page)) << command << " " << page;
}

// The page is one that may call app_version from the main window, so each refusal comes from the
// window label. "main2" shows that the label has to match as a whole, not just by its beginning.
TEST(CapabilityCheck, OnlyTheMainWindow) {
    EXPECT_FALSE(table().check("app_version", "other", "other", "velmora://localhost/index.html"));
    EXPECT_FALSE(table().check("app_version", "main2", "main", "velmora://localhost/index.html"));
    // Web view labels are no grant: neither capability names any.
    EXPECT_FALSE(table().check("app_version", "other", "main", "velmora://localhost/index.html"));
}

// The third capability adds "deny-notify" for site pages and not for local ones. On a site page
// notify then has both an allow and a deny entry and is refused; on a local page the deny entry
// does not apply.
TEST(CapabilityCheck, DenyEntriesWinOverAllowEntries) {
    constexpr std::array<std::string_view, 1> deny = {"deny-notify"};
    const std::array<Capability, 3> configured = {
        vlm::policy::capabilities[0], vlm::policy::capabilities[1],
        Capability{"no-site-notify", vlm::policy::detail::main_window, {}, false, true, deny}};
    const auto with_deny = build(configured, test_site());
    ASSERT_EQ(with_deny.denied("notify").size(), 1u);
    EXPECT_FALSE(with_deny.check("notify", "main", "main", "https://store.velmora.example/x"));
    EXPECT_TRUE(with_deny.check("notify", "main", "main", "velmora://localhost/index.html"));
    // A deny entry takes away the command it names and leaves the site's other grants in place.
    EXPECT_TRUE(with_deny.check("scanner_mode", "main", "main", "https://store.velmora.example/"));
}

TEST(CapabilityCheck, SiteOnAPortAndAnIpv6Site) {
    const Url ported = *Url::parse("https://shop.test:8443");
    EXPECT_EQ(vlm::policy::site_pattern_text(ported), "https://shop.test:8443/*");
    const auto t = build(vlm::policy::capabilities, ported);
    EXPECT_TRUE(t.check("notify", "main", "main", "https://shop.test:8443/a"));
    // Without a written port the URL means 443, which is not the 8443 of the pattern.
    EXPECT_FALSE(t.check("notify", "main", "main", "https://shop.test/a"));

    const Url v6 = *Url::parse("https://[::1]:8443");
    // A colon starts a named group in URL pattern syntax, so the colons inside the address are
    // escaped. The one before the port is a separator and stays bare.
    EXPECT_EQ(vlm::policy::site_pattern_text(v6), "https://[\\:\\:1]:8443/*");
    const auto t6 = build(vlm::policy::capabilities, v6);
    // Parsing shortens [0::1] to [::1], so another spelling of the same address matches.
    EXPECT_TRUE(t6.check("notify", "main", "main", "https://[0::1]:8443/workspace"));
    EXPECT_FALSE(t6.check("notify", "main", "main", "https://[::2]:8443/workspace"));
}

// The program's own table, for its SITE, behind every invoke: a name that is no
// command is unknown, whatever the page; a command the page may not call is refused.
TEST(Invoke, RejectsUnknownNamesFirstThenWhatThePageMayNotCall) {
    vlm::test::TempDir dir;
    vlm::test::FakeShell shell;
    // The directory is new and empty, so cached_products answers with the empty catalog in the
    // cases below.
    vlm::AppState state{dir.path(), vlm::Settings{}, nullptr};
    vlm::CommandContext ctx{state, shell, "main", "velmora://localhost/index.html?offline",
                            "1.0.0"};
    // invoke takes no table, so the page has to come from the program's own site rather than
    // test_site(). The href of a bare origin ends in a slash, which makes "workspace" its path.
    const std::string site_page = std::string(vlm::policy::site_url().href()) + "workspace";
    struct Case {
        std::string_view name;
        std::string page;
        std::string_view answer; // the result, or the reason after "<name>: "
        bool ok;
    };
    // "shell.event.emit" from a foreign page fails on both counts and must be reported as unknown,
    // which pins the order of the two checks.
    const Case cases[] = {
        {"app_version", site_page, "\"1.0.0\"", true},
        {"cached_products", "velmora://localhost/index.html", R"({"at":"","items":[]})", true},
        {"cached_products", site_page, "not allowed from this page", false},
        {"app_version", "https://other.example/", "not allowed from this page", false},
        {"App_version", site_page, "unknown command", false},
        {"Cached_products", site_page, "unknown command", false},
        {"shell.windows.list", "velmora://localhost/index.html", "unknown command", false},
        {"shell.event.emit", "https://other.example/", "unknown command", false},
        {"", site_page, "unknown command", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.page);
        // may_invoke gives a plain yes or no, so unknown and refused names both come out false
        // here; the reason shows in the error of invoke.
        EXPECT_EQ(vlm::may_invoke(c.name, "main", c.page), c.ok);
        // ctx holds a local page, which may call cached_products. The refusal for site_page
        // therefore shows that the page argument decides, not the one in ctx.
        const auto result = vlm::invoke(c.name, "{}", c.page, ctx);
        if (c.ok) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, c.answer);
        } else {
            ASSERT_FALSE(result) << *result;
            // The name is repeated as it was given, so the empty name yields ": unknown command".
            EXPECT_EQ(result.error(), std::string(c.name) + ": " + std::string(c.answer));
        }
    }
}

// A star matches any run of characters, the empty one included, and a question mark exactly one.
// "window-12" fails "*-?" because two characters follow its hyphen.
TEST(Glob, Basics) {
    EXPECT_TRUE(vlm::policy::glob_matches("main", "main"));
    EXPECT_FALSE(vlm::policy::glob_matches("main", "mainx"));
    EXPECT_TRUE(vlm::policy::glob_matches("m*n", "mn"));
    EXPECT_TRUE(vlm::policy::glob_matches("*-?", "window-1"));
    EXPECT_FALSE(vlm::policy::glob_matches("*-?", "window-12"));
    EXPECT_TRUE(vlm::policy::glob_matches("*", ""));
}

} // namespace
