// The navigation and new-window policies and external opening, as tables of URLs.

#include "core/policy/navigation.hpp"
#include "core/policy/site.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vlm::policy::navigation_decision;
using vlm::policy::new_window_decision;
using vlm::policy::NewWindowDecision;
using vlm::url::Url;

const Url& test_site() {
    static const Url site = *Url::parse("https://store.velmora.example");
    return site;
}

struct NavigationCase {
    std::string_view url;
    bool allow;
    std::optional<std::string_view> open; // what goes to the URL opener
};

constexpr NavigationCase navigation_cases[] = {
    // The start: the local page, then the site's workspace.
    {"velmora://localhost/index.html", true, {}},
    {"https://store.velmora.example/workspace", true, {}},
    // Any page of the site, the default port written out, host case, credentials.
    {"https://store.velmora.example/parts/brake-pad?size=2#specs", true, {}},
    {"https://store.velmora.example:443/account/orders", true, {}},
    {"https://STORE.Velmora.Example/x", true, {}},
    {"https://buyer@store.velmora.example/", true, {}},
    // The local offline view and the local scheme with any host; the second local form.
    {"velmora://localhost/index.html?offline", true, {}},
    {"velmora://elsewhere/anything", true, {}},
    {"http://velmora.localhost/index.html", true, {}},
    {"http://VELMORA.localhost:8080/x", true, {}},
    // Exactly about:blank, and blob URLs made by the site.
    // The error page, which offers its address again: only naming one allowed
    // here (or none), its query read as the page reads it; in either local form.
    {"velmora://localhost/error.html?url=https%3A%2F%2Fstore.velmora.example%2Fa&reason=refused",
     true,
     {}},
    {"velmora://localhost/error.html?reason=refused&url=https://store.velmora.example/a?b",
     true,
     {}},
    {"velmora://localhost/error.html?reason=refused", true, {}},
    {"velmora://localhost/error.html?url=&url=https://other.example/", true, {}},
    {"velmora://localhost/error.html?url=https%3A%2F%2Fother.example%2F&reason=refused", false, {}},
    {"velmora://localhost/error.html?reason=refused&u%72l=https://other.example/", false, {}},
    {"velmora://localhost/error.html?url=javascript:alert(1)", false, {}},
    {"velmora://localhost/error.html?url=mailto:parts@velmora.example", false, {}},
    {"velmora://localhost/%65rror.html?url=https://other.example/", false, {}},
    {"velmora://localhost/./error.html?url=https://other.example/#x", false, {}},
    {"http://velmora.localhost/error.html?url=https://other.example/", false, {}},
    {"velmora://localhost/error.html?url=velmora%3A%2F%2Flocalhost%2Ferror.html%3Furl%3D"
     "https%253A%252F%252Fother.example%252F",
     false,
     {}},
    {"velmora://localhost/error.htm?url=https://other.example/", true, {}},
    {"velmora://localhost/index.html?url=https://other.example/", true, {}},
    {"about:blank", true, {}},
    {"blob:https://store.velmora.example/5b1c7a4e-0f1d", true, {}},
    // The site's host under http, on another port, under a subdomain: another origin.
    {"http://store.velmora.example/workspace", false, "http://store.velmora.example/workspace"},
    {"https://store.velmora.example:8443/", false, "https://store.velmora.example:8443/"},
    {"https://www.store.velmora.example/", false, "https://www.store.velmora.example/"},
    {"https://store.velmora.example.evil.example/", false,
     "https://store.velmora.example.evil.example/"},
    // Other https sites go to the browser with path, query and fragment; IDNA and IPv6.
    {"https://other.example/a/b?c=d#e", false, "https://other.example/a/b?c=d#e"},
    {"https://café.example/menu", false, "https://xn--caf-dma.example/menu"},
    {"https://[0:0::1]:8443/x", false, "https://[::1]:8443/x"},
    {"https://velmora.localhost/", false, "https://velmora.localhost/"},
    {"http://velmora.localhost.evil.example/", false, "http://velmora.localhost.evil.example/"},
    // Mail and phone links go to their handlers; the scheme is lower-cased.
    {"mailto:parts@velmora.example?subject=Order", false,
     "mailto:parts@velmora.example?subject=Order"},
    {"MAILTO:parts@velmora.example", false, "mailto:parts@velmora.example"},
    {"tel:+1-555-0100", false, "tel:+1-555-0100"},
    // Everything else is cancelled and nothing opens.
    {"about:blank#top", false, {}},
    {"about:srcdoc", false, {}},
    {" about:blank", false, {}},
    {"about:blank?x", false, {}},
    {"data:text/html,<p>hi</p>", false, {}},
    {"file:///etc/passwd", false, {}},
    {"ftp://files.example/catalog.pdf", false, {}},
    {"javascript:alert(1)", false, {}},
    {"blob:https://other.example/5b1c7a4e-0f1d", false, {}},
    {"blob:null/5b1c7a4e", false, {}},
    {"unknown-scheme:whatever", false, {}},
    {"not a url", false, {}},
    {"", false, {}},
    {"https://", false, {}},
};

TEST(NavigationPolicy, Table) {
    for (const NavigationCase& c : navigation_cases) {
        SCOPED_TRACE(std::string(c.url));
        const auto decision = navigation_decision(c.url, test_site());
        EXPECT_EQ(decision.allow, c.allow);
        if (c.open) {
            ASSERT_TRUE(decision.open_external.has_value());
            EXPECT_EQ(*decision.open_external, *c.open);
        } else {
            EXPECT_FALSE(decision.open_external.has_value()) << *decision.open_external;
        }
    }
}

TEST(NavigationPolicy, SiteWithAPortIsThatPortOnly) {
    const Url site = *Url::parse("https://shop.test:8443");
    EXPECT_TRUE(navigation_decision("https://shop.test:8443/cart", site).allow);
    const auto other = navigation_decision("https://shop.test/cart", site);
    EXPECT_FALSE(other.allow);
    EXPECT_EQ(other.open_external, "https://shop.test/cart");
}

TEST(NavigationPolicy, DefaultsToTheConfiguredSite) {
    EXPECT_TRUE(
        navigation_decision(std::string(vlm::policy::site_url().href()) + "workspace").allow);
    EXPECT_TRUE(vlm::policy::is_same_site(vlm::policy::site_url().href()));
}

struct NewWindowCase {
    std::string_view url;
    NewWindowDecision::Action action;
    std::string_view target;
};

constexpr NewWindowCase new_window_cases[] = {
    {"https://store.velmora.example/parts/x?y#z", NewWindowDecision::Action::navigate_main,
     "https://store.velmora.example/parts/x?y#z"},
    {"https://store.velmora.example:443", NewWindowDecision::Action::navigate_main,
     "https://store.velmora.example/"},
    {"blob:https://store.velmora.example/5b1c", NewWindowDecision::Action::navigate_main,
     "blob:https://store.velmora.example/5b1c"},
    {"https://other.example/", NewWindowDecision::Action::open_external, "https://other.example/"},
    {"http://store.velmora.example/", NewWindowDecision::Action::open_external,
     "http://store.velmora.example/"},
    {"mailto:parts@velmora.example", NewWindowDecision::Action::open_external,
     "mailto:parts@velmora.example"},
    {"tel:+15550100", NewWindowDecision::Action::open_external, "tel:+15550100"},
    // Only the site rule applies: local pages and blank windows open nothing; the second
    // local form is plain http, so it goes to the browser.
    {"http://velmora.localhost/index.html", NewWindowDecision::Action::open_external,
     "http://velmora.localhost/index.html"},
    {"velmora://localhost/index.html", NewWindowDecision::Action::nothing, ""},
    {"about:blank", NewWindowDecision::Action::nothing, ""},
    {"", NewWindowDecision::Action::nothing, ""},
    {"ftp://files.example/", NewWindowDecision::Action::nothing, ""},
    {"data:text/plain,x", NewWindowDecision::Action::nothing, ""},
};

TEST(NewWindowPolicy, Table) {
    for (const NewWindowCase& c : new_window_cases) {
        SCOPED_TRACE(std::string(c.url));
        const auto decision = new_window_decision(c.url, test_site());
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.url, c.target);
    }
}

TEST(ExternalOpening, OnlyTheFourSchemesWithTheWholeUrl) {
    EXPECT_EQ(vlm::policy::external_url("HTTPS://Example.COM/a b?q=1#f"),
              "https://example.com/a%20b?q=1#f");
    EXPECT_EQ(vlm::policy::external_url("http://example.com"), "http://example.com/");
    for (std::string_view refused : {"ftp://example.com/", "file:///tmp/x", "sms:+1555",
                                     "intent://x", "velmora://localhost/", "::"})
        EXPECT_FALSE(vlm::policy::external_url(refused).has_value()) << refused;
}

} // namespace
