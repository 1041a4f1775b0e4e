// The fixed addresses: navigate_site's resolution and the local offline view.

#include "core/base/config.hpp"
#include "core/policy/site.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::url::Url;

// The path is resolved against the site as a URL reference, so it can bring its own query, and the
// result is an optional that is empty when resolving fails.
TEST(SitePageUrl, ReplacesThePath) {
    const Url site = *Url::parse("https://store.velmora.example");
    EXPECT_EQ(vlm::policy::site_page_url("/account/orders", site),
              "https://store.velmora.example/account/orders");
    // The space becomes %20, so "AB 12" turns into "AB%2012", where the final 12 is the code's
    // own.
    EXPECT_EQ(vlm::policy::site_page_url("/workspace/scan?code=AB 12", site),
              "https://store.velmora.example/workspace/scan?code=AB%2012");
    const Url ported = *Url::parse("https://shop.test:8443");
    EXPECT_EQ(vlm::policy::site_page_url("/workspace", ported), "https://shop.test:8443/workspace");
    // A path that does not resolve gives nothing (navigate_site then does nothing).
    EXPECT_FALSE(vlm::policy::site_page_url("//[bad", site).has_value());
    // With the configured site.
    EXPECT_EQ(vlm::policy::site_page_url("/workspace"),
              std::string(vlm::config::SITE) + "/workspace");
}

TEST(LocalOfflineUrl, IsTheLocalPageWithTheQueryOffline) {
    EXPECT_EQ(vlm::policy::local_offline_url(), "velmora://localhost/index.html?offline");
}

// The whole origin counts, not the path: an address with no path passes, while a port fails it.
// With a single slash there is no host at all, and "localhost" is just part of the path.
TEST(LocalOrigin, OnlyTheLocalSchemeOnLocalhost) {
    EXPECT_TRUE(vlm::policy::is_local_origin(*Url::parse("velmora://localhost/index.html")));
    EXPECT_TRUE(vlm::policy::is_local_origin(*Url::parse("velmora://localhost")));
    EXPECT_FALSE(vlm::policy::is_local_origin(*Url::parse("velmora://localhost:2/")));
    EXPECT_FALSE(vlm::policy::is_local_origin(*Url::parse("velmora:/localhost/")));
    EXPECT_FALSE(vlm::policy::is_local_origin(*Url::parse("http://velmora.localhost/")));
}

// The third argument names the value in the message printed on stopping, which the pattern looks
// for. The death runs in a child process, so the later checks still run.
TEST(FixedAddressDeathTest, AMalformedFixedValueStops) {
    EXPECT_DEATH((void)vlm::policy::resolve_fixed("not a url", "index.html?offline", "local url"),
                 "local url");
    // Here the base parses and the reference fails, since "//[" opens an IPv6 host that never
    // closes.
    EXPECT_DEATH((void)vlm::policy::resolve_fixed("https://a.example", "//[", "site url"),
                 "site url");
    EXPECT_EQ(vlm::policy::resolve_fixed("velmora://localhost/", "index.html?offline", "local url"),
              "velmora://localhost/index.html?offline");
}

} // namespace
