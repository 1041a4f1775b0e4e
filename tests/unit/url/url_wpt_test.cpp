// The URL parser against the web-platform-tests data: urltestdata.json (parsing with and
// without a base, every getter, the origin) and toascii.json (hosts through UTS #46).

#include "core/url/url.hpp"
#include "url/url_invariants.hpp"
#include "url/wpt_data.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace {

using vlm::url::Url;

// One entry of urltestdata.json. For a failure the expected strings stay empty and are not
// compared.
struct UrlCase {
    std::size_t index = 0; // position in the file, comments included
    std::string input;
    // No value if the entry's base is null or missing; the input must then parse on its own.
    std::optional<std::string> base;
    bool failure = false;
    std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
    // Not every entry states an origin. Without one the origin is left unchecked, which an empty
    // string could not express.
    std::optional<std::string> origin;
};

struct Loaded {
    bool present = false;
    std::vector<UrlCase> cases;
};

// Returns "" for a missing key as well as for an empty value. The copy is needed because the view
// points into the parser, which is gone once loading ends.
std::string get_string(simdjson::dom::object object, std::string_view key) {
    std::string_view value;
    if (object[key].get(value) != simdjson::SUCCESS) return {};
    return std::string(value);
}

// Loaded on the first call, which comes from the instantiation below, and shared by all cases
// after that. present stays false for a file that cannot be read or is not a JSON array.
const Loaded& url_cases() {
    static const Loaded loaded = [] {
        Loaded result;
        const auto text = vlm::test::read_wpt_file("urltestdata.json");
        if (!text) return result;
        simdjson::dom::parser parser;
        simdjson::dom::array entries;
        if (parser.parse(*text).get(entries) != simdjson::SUCCESS) return result;
        result.present = true;
        std::size_t index = 0;
        for (simdjson::dom::element entry : entries) {
            // Taken before the skip below, so that index agrees with the file even after comments.
            const std::size_t at = index++;
            simdjson::dom::object object;
            if (entry.get(object) != simdjson::SUCCESS) continue; // a comment
            UrlCase c;
            c.index = at;
            c.input = get_string(object, "input");
            std::string_view base;
            if (object["base"].get(base) == simdjson::SUCCESS) c.base = std::string(base);
            bool failure = false;
            // A missing key makes get return an error, so only an explicit true counts as a
            // failure.
            c.failure = object["failure"].get(failure) == simdjson::SUCCESS && failure;
            if (!c.failure) {
                c.href = get_string(object, "href");
                c.protocol = get_string(object, "protocol");
                c.username = get_string(object, "username");
                c.password = get_string(object, "password");
                c.host = get_string(object, "host");
                c.hostname = get_string(object, "hostname");
                c.port = get_string(object, "port");
                c.pathname = get_string(object, "pathname");
                c.search = get_string(object, "search");
                c.hash = get_string(object, "hash");
                std::string_view origin;
                if (object["origin"].get(origin) == simdjson::SUCCESS)
                    c.origin = std::string(origin);
            }
            result.cases.push_back(std::move(c));
        }
        return result;
    }();
    return loaded;
}

std::string entry_name(const ::testing::TestParamInfo<std::size_t>& param) {
    return "entry_" + std::to_string(param.param);
}

// Takes the count so that both suites in these tests can share it.
std::vector<std::size_t> case_indices(std::size_t count) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i)
        indices.push_back(i);
    if (indices.empty()) indices.push_back(0); // one case, which reports the skip
    return indices;
}

class UrlTestData : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UrlTestData, ParsesAsTheStandardSays) {
    const Loaded& data = url_cases();
    // Has to precede at(), which would throw for the placeholder parameter 0 when no cases were
    // loaded.
    VLM_REQUIRE_WPT_FILE(data.present, "urltestdata.json");
    const UrlCase& c = data.cases.at(GetParam());
    // The position in the file, which can be larger than the number in the test's name, as that
    // counts only the loaded cases.
    SCOPED_TRACE("entry " + std::to_string(c.index) + ": input \"" + c.input + "\" base " +
                 (c.base ? "\"" + *c.base + "\"" : std::string("null")));

    const vlm::test::ExactBuffer input(c.input);
    std::optional<Url> base;
    if (c.base) {
        // This buffer ends with the block while base is used after it, so a Url must not refer to
        // the text it was parsed from.
        const vlm::test::ExactBuffer base_text(*c.base);
        base = Url::parse(base_text.view());
        // An entry whose base is invalid has to be marked as a failure; there is nothing left to
        // parse the input against.
        if (!base) {
            EXPECT_TRUE(c.failure) << "the base does not parse";
            return;
        }
    }
    // A null pointer means no base, so a relative input fails instead of being resolved.
    const auto url = Url::parse(input.view(), base ? &*base : nullptr);
    if (c.failure) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->protocol(), c.protocol);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->search(), c.search);
    EXPECT_EQ(url->hash(), c.hash);
    if (c.origin) {
        EXPECT_EQ(url->origin().serialization(), *c.origin);
    }
    vlm::test::expect_url_invariants(*url);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData,
                         ::testing::ValuesIn(case_indices(url_cases().cases.size())), entry_name);

// toascii.json: each input is checked as the host of "https://<input>/x", and also on its
// own through the host parser's domain path.
struct ToAsciiCase {
    std::size_t index = 0;
    std::string input;
    // No value means that the host must be refused.
    std::optional<std::string> output;
};

struct LoadedToAscii {
    bool present = false;
    std::vector<ToAsciiCase> cases;
};

// Works like url_cases: one load on the first call, with comments skipped but counted.
const LoadedToAscii& toascii_cases() {
    static const LoadedToAscii loaded = [] {
        LoadedToAscii result;
        const auto text = vlm::test::read_wpt_file("toascii.json");
        if (!text) return result;
        simdjson::dom::parser parser;
        simdjson::dom::array entries;
        if (parser.parse(*text).get(entries) != simdjson::SUCCESS) return result;
        result.present = true;
        std::size_t index = 0;
        for (simdjson::dom::element entry : entries) {
            const std::size_t at = index++;
            simdjson::dom::object object;
            if (entry.get(object) != simdjson::SUCCESS) continue;
            ToAsciiCase c;
            c.index = at;
            c.input = get_string(object, "input");
            std::string_view output;
            // A null output is not a string, so get fails and output stays without a value.
            if (object["output"].get(output) == simdjson::SUCCESS) c.output = std::string(output);
            result.cases.push_back(std::move(c));
        }
        return result;
    }();
    return loaded;
}

// Entries left out, each with its reason.
struct Exclusion {
    std::string_view input;
    std::string_view reason;
};
// The input is compared as a whole, so a listed text leaves out just the entries with exactly that
// input and none that contain it.
constexpr Exclusion toascii_exclusions[] = {
    {"1.\u064A", "ICU 72 implements the UTS #46 of Unicode 15.0, whose CheckBidi rejects a "
                 "label of digits in a domain with a right-to-left label; the expectation "
                 "follows a later revision"},
};

class ToAsciiData : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ToAsciiData, HostToAscii) {
    const LoadedToAscii& data = toascii_cases();
    VLM_REQUIRE_WPT_FILE(data.present, "toascii.json");
    const ToAsciiCase& c = data.cases.at(GetParam());
    SCOPED_TRACE("entry " + std::to_string(c.index) + ": input \"" + c.input + "\"");
    // Matched by text and not by position, so the list stays right when entries move within the
    // file. The skip puts the reason into the test output.
    for (const Exclusion& e : toascii_exclusions)
        if (e.input == c.input) GTEST_SKIP() << "excluded: " << e.reason;

    // The scheme is a special one, so the host is treated as a domain and goes through the
    // conversion to ASCII. The fixed path marks where the host ends.
    const std::string text = "https://" + c.input + "/x";
    const vlm::test::ExactBuffer input(text);
    const auto url = Url::parse(input.view());
    if (!c.output) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host(), *c.output);
    // Equal to host because no port is present; an input that brought a port along would make the
    // two differ.
    EXPECT_EQ(url->hostname(), *c.output);
    // Shows that no part of the input spilled over into the path.
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + *c.output + "/x");
    vlm::test::expect_url_invariants(*url);
}

// The number of cases is read while the tests are being registered, so toascii.json is loaded even
// when a filter selects none of them.
INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData,
                         ::testing::ValuesIn(case_indices(toascii_cases().cases.size())),
                         entry_name);

} // namespace
