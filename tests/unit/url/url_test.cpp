// What the WPT data does not cover: byte input that is not UTF-8, origins, large input.

#include "core/url/url.hpp"
#include "url/url_invariants.hpp"
#include "url/wpt_data.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::url::Url;

// A parse's result against the serialization expected of it (empty: a failure).
void expect_href(const std::optional<Url>& url, std::string_view href) {
    if (href.empty()) {
        // The message is evaluated only if the check fails, which is when url has a value, so an
        // empty optional is not dereferenced.
        EXPECT_FALSE(url.has_value()) << url->href();
        return;
    }
    // Leaves only this helper on failure, so the loop of the calling test goes on with its next
    // case.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), href);
    vlm::test::expect_url_invariants(*url);
}

TEST(UrlBytes, IllFormedUtf8ReadsAsReplacementCharacters) {
    struct Case {
        std::string_view input;
        std::string_view href; // empty: failure
    };
    // How many U+FFFD come out depends on how far the bytes could still be a valid sequence. F0 9F
    // 98 is the start of a four-byte one and gives a single U+FFFD. ED must be followed by 80 to
    // 9F, so in ED A0 80 (a surrogate) the A0 does not continue it and each of the three bytes is
    // replaced. "%FF" in a domain is percent-decoded first and then meets the same fate as the raw
    // byte. The host of "sc" is not a domain, so there U+FFFD is merely percent-encoded. The NUL
    // case needs its explicit length of 20, as a plain literal would end at the NUL.
    const Case cases[] = {
        {"https://a.example/\xFF", "https://a.example/%EF%BF%BD"},
        {"https://a.example/\xC3", "https://a.example/%EF%BF%BD"},
        // A truncated three-byte sequence is one maximal subpart, so one U+FFFD.
        {"https://a.example/?\xE2\x82", "https://a.example/?%EF%BF%BD"},
        {"https://a.example/#\xED\xA0\x80", "https://a.example/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"sc:\xF0\x9F\x98", "sc:%EF%BF%BD"},
        {"https://a.example/\xC3\xA9", "https://a.example/%C3%A9"},
        // In a domain the replacement character is disallowed, so the host fails.
        {"https://a\xFF.example/", ""},
        {"https://a%FF.example/", ""},
        {"sc://a\xFF/", "sc://a%EF%BF%BD/"},
        {std::string_view("https://a.example/\0x", 20), "https://a.example/%00x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        const vlm::test::ExactBuffer input(c.input);
        expect_href(Url::parse(input.view()), c.href);
    }
}

TEST(UrlOrigin, TuplesBlobsAndOpaqueOrigins) {
    struct Case {
        std::string_view url;
        std::string_view origin;
    };
    // A blob URL takes the origin of the URL in its path only if that is http or https, so ftp,
    // file, a nested blob and text that does not parse end up opaque. Default ports are left out:
    // 80 for ws, 443 for https. "0x7f.1" is an IPv4 address in short form, where 0x7f is 127 and
    // the last number fills the remaining three bytes, hence 127.0.0.1.
    const Case cases[] = {
        {"https://Store.Example:443/a", "https://store.example"},
        {"http://store.example:8080/", "http://store.example:8080"},
        {"ws://[::1]:80/", "ws://[::1]"},
        {"ftp://0x7f.1/", "ftp://127.0.0.1"},
        {"blob:https://store.example/uuid", "https://store.example"},
        {"blob:http://store.example:81/uuid", "http://store.example:81"},
        {"blob:ftp://store.example/uuid", "null"},
        {"blob:file:///tmp/x", "null"},
        {"blob:blob:https://store.example/x", "null"},
        {"blob:not a url", "null"},
        {"file:///tmp/x", "null"},
        {"velmora://localhost/index.html", "null"},
        {"data:text/plain,x", "null"},
        {"about:blank", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        const auto url = Url::parse(c.url);
        ASSERT_TRUE(url.has_value());
        const auto origin = url->origin();
        EXPECT_EQ(origin.serialization(), c.origin);
        // "null" in the table stands for an opaque origin, so that column also decides what
        // is_opaque and same_origin must return.
        EXPECT_EQ(origin.is_opaque(), c.origin == "null");
        // A tuple origin is the same as itself; an opaque one never is.
        EXPECT_EQ(url->same_origin(*url), c.origin != "null");
        EXPECT_EQ(origin.same_origin(origin), c.origin != "null");
    }
    const auto a = *Url::parse("https://store.example/x");
    const auto b = *Url::parse("blob:https://store.example:443/y");
    const auto c = *Url::parse("https://store.example.:443/");
    // The explicit 443 is the default of https and is dropped, so the blob's inner URL has the
    // same scheme, host and absent port.
    EXPECT_TRUE(a.same_origin(b));
    EXPECT_FALSE(a.same_origin(c)); // the trailing dot is another host
    EXPECT_EQ(a.origin().scheme(), "https");
    EXPECT_EQ(a.origin().host(), "store.example");
    // A default port is reported as no value rather than as 443; a port such as 81 is reported as
    // its number.
    EXPECT_FALSE(a.origin().port().has_value());
    EXPECT_EQ(Url::parse("http://h:81/")->origin().port(), 81);
}

// The parser takes a plain absolute URL in one pass and hands any other over to the state
// machine where the plain part ends: each case stops the plain pass at another place.
TEST(UrlPlainPass, HandsOverWhereThePlainPartEnds) {
    struct Case {
        std::string_view input;
        std::string_view href; // empty: failure
    };
    const Case cases[] = {
        {"HTTPS://Store.Velmora.EXAMPLE/Parts/Brake?Q=1#Top",
         "https://store.velmora.example/Parts/Brake?Q=1#Top"},
        {"https://store.example", "https://store.example/"},
        {"https://store.example?q#f", "https://store.example/?q#f"},
        {"https://store.example.:8443", "https://store.example.:8443/"},
        {"https://store.example:443/x", "https://store.example/x"},
        {"https://store.example:/x", "https://store.example/x"},
        {"https://store.example:65536/x", ""},
        {"https://store.example:8x/", ""},
        {"https://a b/", ""},
        {"https://a.0x10/", ""}, // ends in a number that is no IPv4 address
        {"https://1.2.3.4/", "https://1.2.3.4/"},
        {"https://ex%41mple.com/", "https://example.com/"},
        {"https://XN--bcher-kva.example/", "https://xn--bcher-kva.example/"},
        {"https://user:pw@store.example/x", "https://user:pw@store.example/x"},
        {"https://store.example:80@b.example/", "https://store.example:80@b.example/"},
        {"https://ex%%:pw@store.example/", "https://ex%%:pw@store.example/"},
        {"https:///store.example/", "https://store.example/"},
        {"https://store.example/parts/../workspace/./scan", "https://store.example/workspace/scan"},
        {"https://store.example/parts/%2E%2e/x", "https://store.example/x"},
        {"https://store.example/a b/c", "https://store.example/a%20b/c"},
        {"https://store.example/a\\b", "https://store.example/a/b"},
        {"https://store.example/x?q=a b&r='1'#f", "https://store.example/x?q=a%20b&r=%271%27#f"},
        {"https://store.example/x?q=1#a b", "https://store.example/x?q=1#a%20b"},
        {"https://store.example/x?q=1#a#b", "https://store.example/x?q=1#a#b"},
        {"ws://store.example/x?y'z", "ws://store.example/x?y%27z"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
    };
    const auto base = *Url::parse("https://base.example/dir/page");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        const vlm::test::ExactBuffer input(c.input);
        // These inputs carry their own scheme and authority, so a base must not change the result.
        // The cast gives both elements of the list one type, without which it could not be
        // deduced.
        for (const Url* b : {static_cast<const Url*>(nullptr), &base})
            expect_href(Url::parse(input.view(), b), c.href);
    }
}

// A state override replaces the component its state writes and keeps the others, where
// they come before it in the serialization and after it.
TEST(UrlStateOverride, ReplacesOneComponentAndKeepsTheRest) {
    using vlm::url::StateOverride;
    struct Case {
        std::string_view url;
        StateOverride state;
        std::string_view input;
        std::string_view href; // empty: failure
    };
    constexpr std::string_view full = "https://u:p@a.example:8080/p/q?x#y";
    // With an override, characters that would normally end a component may become part of it: "?"
    // and "#" in a path turn into %3F and %23. A hostname still stops at "/" but fails on ":". A
    // port takes the leading digits, so "8x" gives 8, while "x" has none and fails; 443 is the
    // default and removes the port. An opaque path is the exception: its "?" starts a query, so
    // "d?e#f" also replaces the old query "x" with "e%23f". A host or port cannot be set where the
    // URL has no place for one: "sc:abc" takes no host, and "sc:/p" takes no port.
    const Case cases[] = {
        {full, StateOverride::hostname, "B.Example", "https://u:p@b.example:8080/p/q?x#y"},
        {full, StateOverride::hostname, "b.example/zzz", "https://u:p@b.example:8080/p/q?x#y"},
        {full, StateOverride::hostname, "b.example:1", ""},
        {full, StateOverride::hostname, "", ""},
        {full, StateOverride::port, "81", "https://u:p@a.example:81/p/q?x#y"},
        {full, StateOverride::port, "443", "https://u:p@a.example/p/q?x#y"},
        {full, StateOverride::port, "8x", "https://u:p@a.example:8/p/q?x#y"},
        {full, StateOverride::port, "x", ""},
        {full, StateOverride::port, "70000", ""},
        {full, StateOverride::path_start, "/a/../b c", "https://u:p@a.example:8080/b%20c?x#y"},
        {full, StateOverride::path_start, "x?y#z", "https://u:p@a.example:8080/x%3Fy%23z?x#y"},
        {full, StateOverride::path_start, "a\\b", "https://u:p@a.example:8080/a/b?x#y"},
        {full, StateOverride::query, "a b#c'", "https://u:p@a.example:8080/p/q?a%20b%23c%27#y"},
        {full, StateOverride::fragment, "f g", "https://u:p@a.example:8080/p/q?x#f%20g"},
        {"sc:abc?x#y", StateOverride::opaque_path, "d?e#f", "sc:d?e%23f#y"},
        {"sc:abc?x#y", StateOverride::hostname, "h", ""},
        {"sc:/p?q", StateOverride::hostname, "h", "sc://h/p?q"},
        {"sc:/p?q", StateOverride::port, "1", ""},
        {"sc:/p?q", StateOverride::path_start, "//y", "sc:/.//y?q"},
        {"sc:/p?q", StateOverride::path_start, "", "sc:/?q"},
        {"sc://h:1/p", StateOverride::hostname, "", ""}, // a port needs a host
        {"sc://h/p", StateOverride::hostname, "", "sc:///p"},
        {"file:///C:/x", StateOverride::hostname, "host", "file://host/C:/x"},
        {"file://host/C:/x", StateOverride::hostname, "localhost", "file:///C:/x"},
        {"file:///C:/x", StateOverride::hostname, "C:", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " <- " + std::string(c.input));
        const auto url = Url::parse(c.url);
        ASSERT_TRUE(url.has_value());
        const vlm::test::ExactBuffer input(c.input);
        // The URL is passed as the one to modify, yet it is const and stays as it was; the changed
        // URL is the return value.
        expect_href(Url::parse(input.view(), *url, c.state), c.href);
    }
    // Leading and trailing spaces stay, as the standard trims them only without a URL.
    EXPECT_EQ(Url::parse(" a ", *Url::parse(full), StateOverride::query)->search(), "?%20a%20");
}

TEST(UrlSize, LargeInputParsesInOnePass) {
    std::string input = "https://store.example/";
    input.append(1 << 20, 'a');
    input += "?q=";
    input.append(1 << 20, ' ');
    // The "x" keeps the spaces from being trimmed as trailing ones, so they all have to be
    // encoded.
    input += "x";
    const vlm::test::ExactBuffer buffer(input);
    const auto url = Url::parse(buffer.view());
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname().size(), (1u << 20) + 1);
    // "?q=" and "x" make 4 bytes, and each space grows to the three bytes of "%20".
    EXPECT_EQ(url->search().size(), 4u + 3 * (1u << 20));
}

TEST(UrlParts, TakeHrefAndQueryNullVersusEmpty) {
    auto url = *Url::parse("https://a.example/p?#");
    // query() tells an empty query from none, while search() returns "" for both; fragment() and
    // hash() differ in the same way.
    EXPECT_EQ(url.query(), "");
    EXPECT_EQ(url.search(), "");
    EXPECT_EQ(url.fragment(), "");
    EXPECT_EQ(url.hash(), "");
    EXPECT_FALSE(Url::parse("https://a.example/p")->query().has_value());
    // Comes last because url is moved from. The lone "?" and "#" survive in href although search()
    // and hash() do not show them.
    EXPECT_EQ(std::move(url).take_href(), "https://a.example/p?#");
}

} // namespace
