// The URL Pattern's component canonicalization, which runs the URL parser from one state
// on a dummy https URL: what each state does with the code points the others stop at.

#include "core/url/canonicalize.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace vlm::url;

TEST(Canonicalize, EachComponentAsItsStateParsesIt) {
    using Canon = std::function<std::optional<std::string>(std::string_view)>;
    struct Case {
        const char* component;
        Canon canon;
        std::string_view value;
        std::optional<std::string_view> expected; // nullopt: a TypeError
    };
    const Canon protocol = canonicalize_protocol;
    const Canon hostname = canonicalize_hostname;
    const Canon port = [](std::string_view v) { return canonicalize_port(v); };
    const Canon http_port = [](std::string_view v) { return canonicalize_port(v, "http"); };
    const Canon other_port = [](std::string_view v) { return canonicalize_port(v, ""); };
    const Canon file_port = [](std::string_view v) { return canonicalize_port(v, "file"); };
    const Canon pathname = canonicalize_pathname;
    const Canon opaque = canonicalize_opaque_pathname;
    const Canon search = canonicalize_search;
    const Canon hash = canonicalize_hash;
    const Case cases[] = {
        {"protocol", protocol, "HTTPS", "https"},
        {"protocol", protocol, "ht tp", std::nullopt},
        {"hostname", hostname, "EXAMPLE.com", "example.com"},
        {"hostname", hostname, "ex\tample.com/x", "example.com"}, // tabs go, '/' ends it
        {"hostname", hostname, "a\\b", "a"},                      // so does '\' in https
        {"hostname", hostname, "a:80", std::nullopt},
        {"hostname", hostname, "a b", std::nullopt},
        {"port", port, "8080", "8080"},
        {"port", port, "8080/x", "8080"},
        {"port", port, "443", ""}, // the dummy URL's scheme is https
        {"port", http_port, "443", "443"},
        {"port", http_port, "80", ""},
        {"port", other_port, "443", "443"},
        {"port", file_port, "80", "80"}, // a file URL has no default port
        {"port", port, "x", std::nullopt},
        {"port", port, "65536", std::nullopt},
        {"pathname", pathname, "/a/./b/../c d", "/a/c%20d"},
        {"pathname", pathname, "a/b", "a/b"},
        {"pathname", pathname, "/a/..", "/"},
        {"pathname", pathname, "..", ".."}, // the "/-" put in front keeps it from being a segment
        {"pathname", pathname, "a?b#c", "a%3Fb%23c"},
        {"pathname", pathname, "a\\b", "a/b"}, // a special URL's path
        {"opaque pathname", opaque, "a b", "a b"},
        {"opaque pathname", opaque, "a\x01", "a%01"},
        {"opaque pathname", opaque, "a?b", "a"}, // '?' starts the query
        {"search", search, "a=b c#d", "a=b%20c%23d"},
        {"search", search, "it's", "it%27s"}, // the special-query set
        {"hash", hash, "a b`#", "a%20b%60#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " \"" + std::string(c.value) + "\"");
        const auto result = c.canon(c.value);
        if (!c.expected) {
            EXPECT_FALSE(result.has_value()) << *result;
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, *c.expected);
        EXPECT_EQ(c.canon(""), std::string()); // the empty string is its own canonical form
    }
    EXPECT_EQ(canonicalize_username("a:b@c"), "a%3Ab%40c");
    EXPECT_EQ(canonicalize_ipv6_hostname("[::AB]"), "[::ab]");
    EXPECT_FALSE(canonicalize_ipv6_hostname("[::g]").has_value());
}

} // namespace
