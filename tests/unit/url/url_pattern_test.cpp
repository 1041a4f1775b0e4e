// URL patterns: what lies outside the subset is refused when compiled, with a reason; and
// the groups come out as the standard's regular expressions would give them.

#include "core/url/url_pattern.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::url::PatternComponent;
using vlm::url::PatternError;
using vlm::url::UrlPattern;

// The syntax check is constexpr, so these two are settled while compiling: no value for a pattern
// within the subset, a value for one outside it.
static_assert(!vlm::url::unsupported_pattern_syntax("https://store.example/*").has_value());
static_assert(vlm::url::unsupported_pattern_syntax("https://store.example/:id(\\d+)").has_value());

TEST(UrlPatternCompile, OutsideTheSubsetIsRejected) {
    for (std::string_view text :
         {"https://example.com/:id(\\d+)", "https://example.com/{a}?", "https://example.com/:id?",
          "https://example.com/:id+", "https://example.com/:id*", "https://example.com/**",
          "https://example.com/(.*)", "http{s}?://example.com/"}) {
        const auto pattern = UrlPattern::compile(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_EQ(pattern.error().kind, PatternError::Kind::unsupported) << text;
        EXPECT_FALSE(pattern.error().message.empty());
    }
    // The pattern itself is within the subset, so the refusal comes from the option alone.
    const auto ignore_case = UrlPattern::compile("https://example.com/*", std::nullopt, {true});
    ASSERT_FALSE(ignore_case.has_value());
    EXPECT_EQ(ignore_case.error().kind, PatternError::Kind::unsupported);
    // Errors of the standard itself stay errors of kind invalid.
    for (std::string_view text : {"/relative/without/base", "https://example.com/:a/:a",
                                  "https://exa mple.com/", "https://example.com:99999/"}) {
        // In order: a relative pattern with no base URL, one group name used twice, a space in the
        // host, and a port above 65535.
        const auto pattern = UrlPattern::compile(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_EQ(pattern.error().kind, PatternError::Kind::invalid) << text;
    }
}

TEST(UrlPatternMatch, WildcardsAreGreedyAndNamedGroupsStopAtTheDelimiter) {
    const auto pattern = UrlPattern::compile("https://*.example.com/*/:name");
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    const auto match = pattern->exec("https://a.b.example.com/x/y/z?q#h");
    ASSERT_TRUE(match.has_value());
    const auto& host = (*match)[PatternComponent::hostname];
    ASSERT_EQ(host.groups.size(), 1u);
    EXPECT_EQ(host.groups[0].second, "a.b");
    const auto& path = (*match)[PatternComponent::pathname];
    ASSERT_EQ(path.groups.size(), 2u);
    // Against "/x/y/z" the "*" gives back only as much as "/:name" needs, which leaves "x/y" and
    // "z". Unnamed groups are numbered from 0 within their component, so the wildcard here has the
    // key "0" although the hostname has one too.
    EXPECT_EQ(path.groups[0], (std::pair<std::string, std::string>{"0", "x/y"}));
    EXPECT_EQ(path.groups[1], (std::pair<std::string, std::string>{"name", "z"}));
    // The input of a component comes without its delimiter: "q", not "?q".
    EXPECT_EQ((*match)[PatternComponent::search].input, "q");
    // A named group needs at least one code point and does not cross '/'.
    EXPECT_FALSE(pattern->exec("https://a.example.com/x/").has_value());
    // Omitted trailing components match anything; the port is the default one.
    EXPECT_TRUE(pattern->test(*vlm::url::Url::parse("https://u:p@a.example.com:443/x/y")));
    // The pattern names no port, which means the default one. The URL parser drops 443 for https,
    // so that URL above has an empty port and matches, while 8443 stays and does not.
    EXPECT_FALSE(pattern->test(*vlm::url::Url::parse("https://a.example.com:8443/x/y")));
    EXPECT_FALSE(pattern->test(*vlm::url::Url::parse("http://a.example.com/x/y")));
}

TEST(UrlPatternMatch, FixedTextIsCanonicalizedLikeTheUrl) {
    // The space after \xA9 also ends the hex escape.
    const auto pattern = UrlPattern::compile("https://EXAMPLE.com/caf\xC3\xA9 menu/*");
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    EXPECT_EQ(pattern->pattern_string(PatternComponent::hostname), "example.com");
    // The two bytes of the accented letter and the space are percent-encoded as in a URL path,
    // while "*" stays as syntax. The input of exec is encoded the same way, so fixed text can be
    // compared as it is.
    EXPECT_EQ(pattern->pattern_string(PatternComponent::pathname), "/caf%C3%A9%20menu/*");
    EXPECT_TRUE(pattern->exec("https://example.com/café menu/today").has_value());
}

} // namespace
