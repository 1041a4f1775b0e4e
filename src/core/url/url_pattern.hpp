#pragma once

// URL patterns after the WHATWG URL Pattern Standard, limited to what the program needs:
// patterns made of literal text (escapes included), "*" wildcards and ":name" groups, from a
// constructor string ("https://example.com/*") or a dictionary of components. Each
// component is compiled once and matched against a parsed URL.
// https://urlpattern.spec.whatwg.org/
//
// Syntax outside that subset -- "{...}" groups, "(regexp)" groups, the modifiers "?", "+"
// and "*" after a group, the ignoreCase option -- is rejected when the pattern is compiled,
// with an error of kind `unsupported`; it is never matched in some other way.
//
// The standard's algorithms, a file each: pattern_string (tokenizing, parsing a pattern
// string into parts, generating it back), constructor_string (cutting a constructor
// string into components), pattern_init (processing a dictionary of components) and
// pattern_match; url_pattern.cpp puts them together to compile a pattern.

#include "core/url/url.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::url {

// The components of a URL pattern, in the standard's order.
enum class PatternComponent : std::uint8_t {
    protocol,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
};
inline constexpr std::size_t pattern_component_count = 8;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct PatternInit {
    std::array<std::optional<std::string>, pattern_component_count> components;
    std::optional<std::string> base_url;

    std::optional<std::string>& operator[](PatternComponent c) {
        return components[static_cast<std::size_t>(c)];
    }
    const std::optional<std::string>& operator[](PatternComponent c) const {
        return components[static_cast<std::size_t>(c)];
    }
};

struct PatternOptions {
    bool ignore_case = false; // not supported: compiling with it set fails
};

struct PatternError {
    enum class Kind : std::uint8_t {
        invalid,     // the standard rejects the pattern too (it throws a TypeError)
        unsupported, // valid pattern syntax that this implementation does not take
    };
    Kind kind = Kind::invalid;
    std::string message;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct ComponentMatch {
    std::string input;
    std::vector<std::pair<std::string, std::string>> groups; // in the pattern's order
};

struct PatternMatch {
    std::array<ComponentMatch, pattern_component_count> components;
    const ComponentMatch& operator[](PatternComponent c) const {
        return components[static_cast<std::size_t>(c)];
    }
};

class UrlPattern {
  public:
    // https://urlpattern.spec.whatwg.org/#url-pattern-create from a constructor string,
    // with an optional base URL for a relative one.
    [[nodiscard]] static std::expected<UrlPattern, PatternError>
    compile(std::string_view constructor_string,
            std::optional<std::string_view> base_url = std::nullopt, PatternOptions options = {});
    // The same from a dictionary of components.
    [[nodiscard]] static std::expected<UrlPattern, PatternError>
    compile(const PatternInit& init, PatternOptions options = {});

    // The normalized pattern string of a component (the URLPattern getters).
    [[nodiscard]] std::string_view pattern_string(PatternComponent c) const {
        return components_[static_cast<std::size_t>(c)].pattern_string;
    }

    // Whether the parsed URL matches every component. Does not allocate.
    [[nodiscard]] bool test(const Url& url) const;
    // The match with its groups, or nothing.
    [[nodiscard]] std::optional<PatternMatch> exec(const Url& url) const;
    // https://urlpattern.spec.whatwg.org/#url-pattern-match with a URL string and an
    // optional base: a string that does not parse matches nothing.
    [[nodiscard]] std::optional<PatternMatch>
    exec(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    // The same with a dictionary of components; giving a base URL string as well is an
    // error, as in the standard.
    [[nodiscard]] std::expected<std::optional<PatternMatch>, PatternError>
    exec(const PatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

    // https://urlpattern.spec.whatwg.org/#parts
    enum class PartType : std::uint8_t { fixed_text, segment_wildcard, full_wildcard };
    struct Part {
        PartType type = PartType::fixed_text;
        std::string value; // the fixed text
        std::string name;
        std::string prefix;
        std::string suffix;
    };

    struct Component {
        std::string pattern_string;
        std::vector<Part> parts;
        char delimiter = 0; // what a segment wildcard does not cross; 0 for none
        std::size_t group_count = 0;
    };

  private:
    std::array<Component, pattern_component_count> components_;
};

// The first construct of a constructor string that lies outside the supported subset, or
// nothing. Usable in constant expressions, so that the program's own patterns are checked
// when it is built; compiling applies the same rules (and the standard's own checks).
constexpr std::optional<std::string_view> unsupported_pattern_syntax(std::string_view pattern) {
    enum class Previous { other, name, wildcard };
    Previous previous = Previous::other;
    auto is_name_start = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        switch (c) {
        case '\\': // an escaped code point is literal text
            ++i;
            previous = Previous::other;
            break;
        case '(':
        case ')':
            return "regular expression groups \"(...)\" are not supported";
        case '{':
        case '}':
            return "groups \"{...}\" are not supported";
        case '+':
            return "the modifier \"+\" is not supported";
        case '?':
            // After a group it is a modifier; elsewhere it starts the search component.
            if (previous != Previous::other) return "the modifier \"?\" is not supported";
            break;
        case '*':
            if (previous != Previous::other) return "the modifier \"*\" is not supported";
            previous = Previous::wildcard;
            break;
        case ':':
            previous = Previous::other;
            if (i + 1 < pattern.size() && is_name_start(pattern[i + 1])) {
                ++i;
                while (i + 1 < pattern.size() && (is_name_start(pattern[i + 1]) ||
                                                  (pattern[i + 1] >= '0' && pattern[i + 1] <= '9')))
                    ++i;
                previous = Previous::name;
            }
            break;
        default:
            previous = Previous::other;
            break;
        }
    }
    return std::nullopt;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

} // namespace vlm::url
