// URL patterns against urlpatterntestdata.json. Entries whose patterns stay within the
// supported subset must behave as the data says; every other entry must be rejected when
// its pattern is compiled, as unsupported.

#include "core/url/url_pattern.hpp"
#include "url/wpt_data.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <map>
#include <string>
#include <vector>

namespace {

using vlm::url::PatternComponent;
using vlm::url::PatternError;
using vlm::url::PatternInit;
using vlm::url::PatternMatch;
using vlm::url::UrlPattern;

// The order must be that of the PatternComponent enumerators: an index into this array is cast to
// PatternComponent and also indexes PatternInit::components and PatternMatch::components.
constexpr std::string_view component_keys[] = {"protocol", "username", "password", "hostname",
                                               "port",     "pathname", "search",   "hash"};

// One constructor or exec argument: a string or a dictionary (with its baseURL).
struct Argument {
    // When false, the argument was a dictionary and text stays empty.
    bool is_string = false;
    std::string text;
    // Holds just the keys the dictionary had. A component that was not given has no value, which
    // is different from an empty string.
    PatternInit init;
    bool ignore_case = false; // an options dictionary
    bool is_options = false;
};

// One entry of the data, copied out of the JSON so that it outlives the parser. What the entry
// lacks keeps its default, and the test reads that default as "not stated".
struct PatternCase {
    std::size_t index = 0;
    std::string json;      // the entry, for the trace
    bool affected = false; // held an unpaired surrogate escape
    std::vector<Argument> pattern;
    bool expect_error = false;
    std::map<std::string, std::string> expected_obj;
    // Components whose pattern string is "" where "*" would otherwise be expected. In a match they
    // have no groups, since there is no wildcard to capture anything.
    std::vector<std::string> exactly_empty;
    bool has_inputs = false;
    std::vector<Argument> inputs;
    // JSON null gives none (no match), the string "error" gives error (exec fails), and a
    // dictionary gives object. With absent the test ends after comparing the pattern strings.
    enum class Match { none, error, object, absent } match = Match::absent;
    // Per component: expected input and groups (null group values as nullopt).
    std::map<std::string, std::pair<std::string, std::map<std::string, std::optional<std::string>>>>
        expected_match;
};

// Gives nullopt for a value that is neither a string nor a dictionary, and for a dictionary with a
// member that is not a string, a boolean ignoreCase excepted. The loader then leaves the argument
// out of its list.
std::optional<Argument> read_argument(simdjson::dom::element e) {
    Argument a;
    std::string_view s;
    if (e.get(s) == simdjson::SUCCESS) {
        a.is_string = true;
        a.text = std::string(s);
        return a;
    }
    simdjson::dom::object o;
    if (e.get(o) != simdjson::SUCCESS) return std::nullopt;
    for (auto [key, value] : o) {
        std::string_view v;
        bool b = false;
        // Tested before the string read below, which a boolean would fail and so discard the whole
        // argument.
        if (key == "ignoreCase" && value.get(b) == simdjson::SUCCESS) {
            a.is_options = true;
            a.ignore_case = b;
            continue;
        }
        if (value.get(v) != simdjson::SUCCESS) return std::nullopt;
        if (key == "baseURL") {
            a.init.base_url = std::string(v);
            continue;
        }
        // A key that is not a component name matches nothing here and has no effect.
        for (std::size_t i = 0; i < std::size(component_keys); ++i)
            if (key == component_keys[i]) a.init.components[i] = std::string(v);
    }
    return a;
}

struct Loaded {
    bool present = false;
    std::size_t affected = 0;
    std::vector<PatternCase> cases;
};

// Loads the file once, on the first call. That call comes from case_indices while the parameters
// are generated, before a test runs, so nothing is asserted here: a file that is absent or is not
// a JSON array leaves present false for the test body to report.
const Loaded& pattern_cases() {
    static const Loaded loaded = [] {
        Loaded result;
        auto text = vlm::test::read_wpt_file("urlpatterntestdata.json");
        if (!text) return result;
        // Has to be done on the raw text before it is parsed, because an unpaired surrogate has no
        // UTF-8 form that a parsed string could hold.
        vlm::test::replace_lone_surrogate_escapes(*text);
        // Elements and string views from the DOM point into the parser, which ends with this
        // lambda. Whatever a case keeps is therefore copied into a std::string.
        simdjson::dom::parser parser;
        simdjson::dom::array entries;
        if (parser.parse(*text).get(entries) != simdjson::SUCCESS) return result;
        result.present = true;
        std::size_t index = 0;
        for (simdjson::dom::element entry : entries) {
            PatternCase c;
            // Counted before the check for an object, so entries that are skipped count too and
            // index is the position in the file, not in cases.
            c.index = index++;
            c.json = simdjson::minify(entry);
            c.affected = c.json.find("\xEF\xBF\xBD") != std::string::npos;
            if (c.affected) ++result.affected;
            simdjson::dom::object o;
            if (entry.get(o) != simdjson::SUCCESS) continue;
            simdjson::dom::array args;
            if (o["pattern"].get(args) == simdjson::SUCCESS)
                for (auto a : args)
                    if (auto arg = read_argument(a)) c.pattern.push_back(std::move(*arg));
            // Shared by the string reads below. It is looked at only after a get that returned
            // SUCCESS, since it may still hold the value of an earlier read.
            std::string_view s;
            simdjson::dom::object obj;
            if (o["expected_obj"].get(s) == simdjson::SUCCESS && s == "error") {
                c.expect_error = true;
            } else if (o["expected_obj"].get(obj) == simdjson::SUCCESS) {
                for (auto [key, value] : obj)
                    if (value.get(s) == simdjson::SUCCESS) c.expected_obj[std::string(key)] = s;
            }
            simdjson::dom::array empties;
            if (o["exactly_empty_components"].get(empties) == simdjson::SUCCESS)
                for (auto e : empties)
                    if (e.get(s) == simdjson::SUCCESS) c.exactly_empty.emplace_back(s);
            if (o["inputs"].get(args) == simdjson::SUCCESS) {
                c.has_inputs = true;
                for (auto a : args)
                    if (auto arg = read_argument(a)) c.inputs.push_back(std::move(*arg));
            }
            simdjson::dom::element m;
            if (o["expected_match"].get(m) == simdjson::SUCCESS) {
                if (m.is_null()) {
                    c.match = PatternCase::Match::none;
                } else if (m.get(s) == simdjson::SUCCESS && s == "error") {
                    c.match = PatternCase::Match::error;
                } else if (m.get(obj) == simdjson::SUCCESS) {
                    c.match = PatternCase::Match::object;
                    for (auto [key, value] : obj) {
                        simdjson::dom::object comp;
                        if (value.get(comp) != simdjson::SUCCESS) continue;
                        // The lookup creates the component's record even if "input" or "groups" is
                        // missing. The test then compares with an empty input and no groups rather
                        // than with its defaults for unlisted components.
                        auto& [input, groups] = c.expected_match[std::string(key)];
                        if (comp["input"].get(s) == simdjson::SUCCESS) input = s;
                        simdjson::dom::object g;
                        if (comp["groups"].get(g) == simdjson::SUCCESS)
                            for (auto [gk, gv] : g) {
                                // Null stands for a group that took no part in the match, which
                                // must stay apart from a group that matched "".
                                if (gv.is_null())
                                    groups[std::string(gk)] = std::nullopt;
                                else if (gv.get(s) == simdjson::SUCCESS)
                                    groups[std::string(gk)] = std::string(s);
                            }
                    }
                }
            }
            result.cases.push_back(std::move(c));
        }
        return result;
    }();
    return loaded;
}

// Compiles the entry's pattern arguments as the URLPattern constructor would.
std::expected<UrlPattern, PatternError> construct(const std::vector<Argument>& args) {
    // The options dictionary may come second, or third after a base URL, so all arguments are
    // searched for it.
    vlm::url::PatternOptions options;
    for (const Argument& a : args)
        if (a.is_options) options.ignore_case = a.ignore_case;
    // No arguments act as an empty dictionary, for which default_expected gives "*" in a component
    // not listed as exactly empty.
    if (args.empty()) return UrlPattern::compile(PatternInit{}, options);
    const Argument& first = args[0];
    // The second argument is a base URL only if it is a string; otherwise it can be the options.
    const bool has_base = args.size() >= 2 && args[1].is_string;
    if (first.is_string)
        return UrlPattern::compile(
            first.text, has_base ? std::optional<std::string_view>(args[1].text) : std::nullopt,
            options);
    // The standard throws for a dictionary with a separate base URL. compile has no overload
    // called here for that pair, so the error is made by hand, with kind invalid so that it does
    // not count as outside the subset.
    if (has_base) return std::unexpected(PatternError{PatternError::Kind::invalid, "base"});
    return UrlPattern::compile(first.init, options);
}

// The expected pattern string of a component that expected_obj does not list.
std::string default_expected(const PatternCase& c, std::size_t component) {
    // The first rule that applies wins: listed as exactly empty, given in the dictionary, "*"
    // because an earlier component was given, taken from the base URL, and "*" otherwise.
    const std::string_view key = component_keys[component];
    for (const auto& e : c.exactly_empty)
        if (e == key) return "";
    if (!c.pattern.empty() && !c.pattern[0].is_string) {
        const PatternInit& init = c.pattern[0].init;
        if (init.components[component]) return *init.components[component];
        for (std::size_t earlier = 0; earlier < component; ++earlier)
            if (init.components[earlier]) return "*";
    }
    std::optional<std::string> base;
    if (!c.pattern.empty() && !c.pattern[0].is_string && c.pattern[0].init.base_url)
        base = c.pattern[0].init.base_url;
    // For a string pattern this is the one source of a base.
    if (c.pattern.size() >= 2 && c.pattern[1].is_string) base = c.pattern[1].text;
    // A pattern never takes its username and password from the base URL.
    if (base && static_cast<PatternComponent>(component) != PatternComponent::username &&
        static_cast<PatternComponent>(component) != PatternComponent::password) {
        if (const auto url = vlm::url::Url::parse(*base)) {
            switch (static_cast<PatternComponent>(component)) {
            case PatternComponent::protocol:
                return std::string(url->scheme());
            case PatternComponent::username:
            case PatternComponent::password:
                break;
            case PatternComponent::hostname:
                return std::string(url->hostname());
            case PatternComponent::port:
                return std::string(url->port());
            case PatternComponent::pathname:
                return std::string(url->pathname());
            case PatternComponent::search:
                // A base without a query yields "", not "*": once a base applies, its missing
                // parts are fixed as empty. The same goes for the fragment and the port.
                return std::string(url->query().value_or(""));
            case PatternComponent::hash:
                return std::string(url->fragment().value_or(""));
            }
        }
    }
    return "*";
}

class UrlPatternData : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UrlPatternData, MatchesAsTheStandardSaysOrIsRejected) {
    const Loaded& data = pattern_cases();
    // Must come before at(): without data the single parameter is 0 and cases is empty, so at(0)
    // would throw.
    VLM_REQUIRE_WPT_FILE(data.present, "urlpatterntestdata.json");
    const PatternCase& c = data.cases.at(GetParam());
    SCOPED_TRACE("entry " + std::to_string(c.index) + ": " + c.json);
    // A lone surrogate reaches URLPattern as U+FFFD (the USVString conversion), which is
    // what the loader mapped it to, so these entries run as they are.

    const auto pattern = construct(c.pattern);
    // Comes before the check of expect_error, so an unsupported entry passes whatever the data
    // expects of it. The recorded outcome lets a report tell these entries from those that were
    // really compared.
    if (!pattern && pattern.error().kind == PatternError::Kind::unsupported) {
        // Outside the subset: rejected at compile time, which is what is asked for.
        RecordProperty("outcome", "rejected");
        SUCCEED() << "rejected: " << pattern.error().message;
        return;
    }
    RecordProperty("outcome", "in_subset");
    // An error that reaches this point is not of kind unsupported, so the pattern was refused for
    // a reason of the standard's own.
    if (c.expect_error) {
        EXPECT_FALSE(pattern.has_value()) << "compiled although the standard throws";
        return;
    }
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    for (std::size_t i = 0; i < std::size(component_keys); ++i) {
        const auto it = c.expected_obj.find(std::string(component_keys[i]));
        const std::string expected =
            it != c.expected_obj.end() ? it->second : default_expected(c, i);
        EXPECT_EQ(pattern->pattern_string(static_cast<PatternComponent>(i)), expected)
            << component_keys[i];
    }
    if (!c.has_inputs || c.match == PatternCase::Match::absent) return;

    // Three results are kept apart: an error, an empty optional for no match, and a match. The
    // initial value is replaced in each branch below.
    std::expected<std::optional<PatternMatch>, PatternError> result = std::optional<PatternMatch>();
    const bool has_base = c.inputs.size() >= 2 && c.inputs[1].is_string;
    const auto base = has_base ? std::optional<std::string_view>(c.inputs[1].text) : std::nullopt;
    // Unlike in construct, a dictionary with a base URL is passed on as it is, so exec itself
    // decides whether that is an error.
    if (c.inputs.empty())
        result = pattern->exec(PatternInit{});
    else if (c.inputs[0].is_string)
        result = pattern->exec(c.inputs[0].text, base);
    else
        result = pattern->exec(c.inputs[0].init, base);

    if (c.match == PatternCase::Match::error) {
        EXPECT_FALSE(result.has_value()) << "matched although the standard throws";
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message;
    if (c.match == PatternCase::Match::none) {
        EXPECT_FALSE(result->has_value()) << "matched";
        return;
    }
    ASSERT_TRUE(result->has_value()) << "did not match";
    const PatternMatch& match = **result;
    for (std::size_t i = 0; i < std::size(component_keys); ++i) {
        const std::string key(component_keys[i]);
        const auto& actual = match.components[i];
        const auto it = c.expected_match.find(key);
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        // An unlisted component is expected to have matched an empty input. Its pattern is then
        // "*", which captures "" as group "0", unless the component is exactly empty and so has no
        // group.
        if (it != c.expected_match.end()) {
            expected_input = it->second.first;
            expected_groups = it->second.second;
        } else {
            bool exactly_empty = false;
            for (const auto& e : c.exactly_empty)
                exactly_empty = exactly_empty || e == key;
            if (!exactly_empty) expected_groups["0"] = "";
        }
        EXPECT_EQ(actual.input, expected_input) << key;
        // Copied into a map with optional values so that it compares with the expected groups
        // regardless of their order.
        std::map<std::string, std::optional<std::string>> actual_groups;
        for (const auto& [name, value] : actual.groups)
            actual_groups[name] = value;
        EXPECT_EQ(actual_groups, expected_groups) << key;
    }
}

std::vector<std::size_t> case_indices() {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < pattern_cases().cases.size(); ++i)
        indices.push_back(i);
    // An empty range would generate no test, and a missing data file would go unnoticed.
    if (indices.empty()) indices.push_back(0);
    return indices;
}

// The number is the position in cases. The trace prints the position in the file, which is larger
// once an entry before it was skipped.
std::string entry_name(const ::testing::TestParamInfo<std::size_t>& param) {
    return "entry_" + std::to_string(param.param);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternData, ::testing::ValuesIn(case_indices()), entry_name);

} // namespace
