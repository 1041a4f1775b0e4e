#pragma once

// The pattern string's own algorithms: tokenizing, parsing into a part list, and
// generating the normalized pattern string back from it; and what one compiled
// component is made of.
// https://urlpattern.spec.whatwg.org/#tokenizing
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings

#include "core/url/url_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::url::pattern {

using Part = UrlPattern::Part;
using PartType = UrlPattern::PartType;
using Component = UrlPattern::Component;

std::unexpected<PatternError> invalid(std::string message);
std::unexpected<PatternError> unsupported(std::string message);

enum class TokenType : std::uint8_t {
    open,
    close,
    name,
    char_,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    invalid_char,
};

struct Token {
    TokenType type = TokenType::invalid_char;
    std::size_t index = 0; // byte offset in the input
    std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy);

struct Options {
    char delimiter = 0; // the delimiter code point, 0 for the empty string
    char prefix = 0;    // the prefix code point, 0 for the empty string
};
inline constexpr Options default_options{};
inline constexpr Options hostname_options{'.', 0};
inline constexpr Options pathname_options{'/', '/'};

using EncodingCallback = std::function<std::expected<std::string, PatternError>(std::string_view)>;

// Parses a component's pattern string and generates its normalized form.
std::expected<Component, PatternError>
compile_component(std::string_view input, const EncodingCallback& encode, Options options);

} // namespace vlm::url::pattern
