/*
 * Compiles one URL component's pattern text into a list of parts to match against, together with a
 * normalized spelling of the same pattern. compile_component drives the work: the text is split
 * into tokens, the tokens are folded into fixed text and wildcards, and the normalized string is
 * then written back from those parts. Literal text passes through the caller's encoding callback
 * on the way, so both results hold encoded text. Tokens are views into the input, which must
 * outlive them. The first error ends the work and is returned to the caller as a std::unexpected.
 */
#include "core/url/pattern_string.hpp"

#include "core/url/percent_encode.hpp"

#include <unicode/uchar.h>

namespace vlm::url::pattern {

std::unexpected<PatternError> invalid(std::string message) {
    return std::unexpected(PatternError{PatternError::Kind::invalid, std::move(message)});
}
// Kept apart from invalid so that a caller can tell a pattern outside the implemented subset from
// a malformed one.
std::unexpected<PatternError> unsupported(std::string message) {
    return std::unexpected(PatternError{PatternError::Kind::unsupported, std::move(message)});
}

namespace {

// A code point of UTF-8 text and its length in bytes (U+FFFD for an ill-formed sequence).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    // Callers pass an offset with at least one byte after it. For an ill-formed sequence the
    // length comes from invalid_length, so the tokenizer steps over the whole bad run and reads it
    // as one U+FFFD.
    std::size_t invalid_length = 0;
    const std::size_t length = utf8_sequence_length(text.substr(at), invalid_length);
    if (length == 0) return {0xFFFD, invalid_length};
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    switch (length) {
    case 1:
        return {b(0), 1};
    case 2:
        // The lead byte gives the high bits and each following byte adds six. For C3 A9, 0x03 << 6
        // is 0xC0, and 0x29 completes it to U+00E9.
        return {char32_t((b(0) & 0x1F) << 6 | (b(1) & 0x3F)), 2};
    case 3:
        return {char32_t((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3};
    default:
        return {char32_t((b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                         (b(3) & 0x3F)),
                4};
    }
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point: IdentifierStart or
// IdentifierPart of ECMAScript.
bool is_valid_name_code_point(char32_t c, bool first) {
    if (c == '$' || c == '_') return true;
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        // A digit may continue a name but not start one. The parser relies on this: names it
        // numbers itself, such as "0", can't collide with names written in the pattern.
        return !first && c >= '0' && c <= '9';
    }
    const auto cp = static_cast<UChar32>(c);
    if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START) != 0;
    // ECMAScript lists U+200C and U+200D separately from ID_Continue, and allows them only after
    // the first character.
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE) != 0;
}

} // namespace

std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy) {
    std::vector<Token> tokens;
    std::size_t index = 0;
    auto add = [&](TokenType type, std::size_t next, std::size_t value_position,
                   std::size_t value_length) {
        // The token records the current index as its start, so it must be pushed before the index
        // moves on.
        tokens.push_back({type, index, input.substr(value_position, value_length)});
        index = next;
    };
    // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
    auto error = [&](std::size_t next, std::size_t value_position) -> bool {
        // Under the strict policy the false result makes the caller give up with its own message.
        // Under the lenient one the offending bytes become an invalid_char token and scanning
        // resumes at next.
        if (policy == TokenizePolicy::strict) return false;
        add(TokenType::invalid_char, next, value_position, next - value_position);
        return true;
    };
    while (index < input.size()) {
        const auto [c, length] = code_point_at(input, index);
        const std::size_t next = index + length;
        if (c == '*') {
            add(TokenType::asterisk, next, index, length);
        } else if (c == '+' || c == '?') {
            add(TokenType::other_modifier, next, index, length);
        } else if (c == '\\') {
            // An escape at the very end is an error.
            if (next == input.size()) {
                if (!error(next, index)) return invalid("a pattern may not end with \"\\\"");
                continue;
            }
            const std::size_t escaped_length = code_point_at(input, next).second;
            // The value leaves the backslash out while the token's index still points at it: "\{"
            // gives the value "{" and advances two bytes.
            add(TokenType::escaped_char, next + escaped_length, next, escaped_length);
        } else if (c == '{') {
            add(TokenType::open, next, index, length);
        } else if (c == '}') {
            add(TokenType::close, next, index, length);
        } else if (c == ':') {
            // The name runs as far as identifier characters go, and its value omits the colon. In
            // ":id/x" the scan stops at "/", leaving "id"; in ":/" it doesn't move, which is the
            // error tested below.
            std::size_t position = next;
            while (position < input.size()) {
                const auto [d, d_length] = code_point_at(input, position);
                if (!is_valid_name_code_point(d, position == next)) break;
                position += d_length;
            }
            if (position <= next) {
                if (!error(next, index)) return invalid("\":\" must be followed by a group name");
                continue;
            }
            add(TokenType::name, position, next, position - next);
        } else if (c == '(') {
            // This is returned under both policies, because the lenient one covers only the errors
            // that go through the error helper.
            return unsupported("regular expression groups \"(...)\" are not supported");
        } else {
            add(TokenType::char_, next, index, length);
        }
    }
    // Even an empty input yields this token. The parser looks at the current token without a
    // bounds check and depends on it being last.
    add(TokenType::end, index, index, 0);
    return tokens;
}

namespace {

std::expected<std::vector<Part>, PatternError>
parse_pattern_string(std::string_view input, Options options, const EncodingCallback& encode) {
    // Checking this before tokenizing means that a pattern with both problems is reported as
    // unsupported rather than invalid.
    if (const auto why = unsupported_pattern_syntax(input)) return unsupported(std::string(*why));
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) return std::unexpected(std::move(tokens.error()));

    std::vector<Part> parts;
    // Neighbouring literal characters gather here, so the callback sees a whole run at once and
    // the run becomes a single part.
    std::string pending_fixed_value;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;
    auto try_consume = [&](TokenType type) -> const Token* {
        if ((*tokens)[index].type != type) return nullptr;
        return &(*tokens)[index++];
    };
    // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
    auto maybe_add_pending = [&]() -> std::expected<void, PatternError> {
        if (pending_fixed_value.empty()) return {};
        auto encoded = encode(pending_fixed_value);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        pending_fixed_value.clear();
        parts.push_back({PartType::fixed_text, std::move(*encoded), {}, {}, {}});
        return {};
    };

    while (index < tokens->size()) {
        // 1. Look for <prefix char><name><wildcard>; regexp tokens never get this far.
        const Token* char_token = try_consume(TokenType::char_);
        const Token* name_token = try_consume(TokenType::name);
        // An asterisk straight after a name is left in place here, so that the modifier check
        // below finds it and rejects ":id*".
        const Token* wildcard_token =
            name_token == nullptr ? try_consume(TokenType::asterisk) : nullptr;
        if (name_token != nullptr || wildcard_token != nullptr) {
            std::string prefix;
            if (char_token != nullptr) prefix = std::string(char_token->value);
            // A character stays with the group only if it is the component's prefix character.
            // With pathname options "/:id" keeps "/" as its prefix, while in "/a-:id" the "-"
            // joins the fixed text "/a-". With no prefix character, everything goes to the fixed
            // text.
            if (!prefix.empty() &&
                !(prefix.size() == 1 && prefix[0] == options.prefix && options.prefix != 0)) {
                pending_fixed_value += prefix;
                prefix.clear();
            }
            // Text before the group must become a part first, since matching walks the parts in
            // order.
            if (auto added = maybe_add_pending(); !added) return std::unexpected(added.error());
            // A modifier after the group ("?", "+" or "*") is outside the subset.
            if (try_consume(TokenType::other_modifier) != nullptr ||
                try_consume(TokenType::asterisk) != nullptr)
                return unsupported("modifiers after a group are not supported");
            // https://urlpattern.spec.whatwg.org/#add-a-part
            Part part;
            part.type =
                name_token != nullptr ? PartType::segment_wildcard : PartType::full_wildcard;
            if (name_token != nullptr) {
                part.name = std::string(name_token->value);
            } else {
                part.name = std::to_string(next_numeric_name++);
            }
            // Fixed parts have empty names and can't clash with a group. Uniqueness lets each
            // captured text be identified by its name.
            for (const Part& p : parts)
                if (p.name == part.name)
                    return invalid("duplicate group name \"" + part.name + "\"");
            // The callback also runs on an empty prefix, as for a bare "*", so it has to accept an
            // empty string.
            auto encoded_prefix = encode(prefix);
            if (!encoded_prefix) return std::unexpected(std::move(encoded_prefix.error()));
            part.prefix = std::move(*encoded_prefix);
            parts.push_back(std::move(part));
            continue;
        }
        // 2. Otherwise collect fixed text.
        const Token* fixed_token = char_token;
        if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
        if (fixed_token != nullptr) {
            // The text is stored unescaped and the generator puts the backslashes back. An escaped
            // character is never considered as a group's prefix, so "\/:id" gives the fixed text
            // "/" followed by a group without a prefix.
            pending_fixed_value += fixed_token->value;
            continue;
        }
        if (try_consume(TokenType::open) != nullptr)
            return unsupported("groups \"{...}\" are not supported");
        // Reaching this point means the literal run is over, so text at the end of the pattern
        // becomes its last part here.
        if (auto added = maybe_add_pending(); !added) return std::unexpected(added.error());
        // Consume a required "end" token.
        if (try_consume(TokenType::end) == nullptr) {
            if ((*tokens)[index].type == TokenType::other_modifier)
                return unsupported("modifiers are not supported");
            // Under strict tokenizing the only token that can still be here is a "}" with no
            // opening brace.
            return invalid("unexpected \"" + std::string((*tokens)[index].value) + "\"");
        }
    }
    return parts;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string is not needed: matching works
// on the part list directly.

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, Options options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            result += escape_pattern_string(part.value);
            continue;
        }
        // Every wildcard needs a non-empty name. A leading digit marks one that was numbered
        // automatically and is written without a name.
        const bool custom_name = !(part.name[0] >= '0' && part.name[0] <= '9');
        bool needs_grouping = !part.suffix.empty() ||
                              (!part.prefix.empty() &&
                               !(part.prefix.size() == 1 && part.prefix[0] == options.prefix));
        // Without braces, following text could be read as more of the name. For ":id\x" the parts
        // are the group "id" and the text "x"; writing ":idx" would name a different group, so the
        // result is "{:id}x".
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping =
                    !next->value.empty() &&
                    is_valid_name_code_point(code_point_at(next->value, 0).first, false);
            } else {
                needs_grouping = next->name[0] >= '0' && next->name[0] <= '9';
            }
        }
        // Braces keep a preceding literal from being taken as the group's prefix when the string
        // is parsed again. With pathname options, the text "/" before an unprefixed "id" is
        // written "/{:id}", whereas "/:id" would attach the slash to the group.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            options.prefix != 0 && previous->value.back() == options.prefix)
            needs_grouping = true;
        if (needs_grouping) result += '{';
        result += escape_pattern_string(part.prefix);
        if (custom_name) {
            result += ':';
            result += part.name;
        }
        if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "([^";
            // A "/" delimiter gives "([^\/]+?)" and "." gives "([^\.]+?)". With no delimiter the
            // class stays empty, as "([^]+?)", which excludes nothing.
            if (options.delimiter != 0) {
                // escape a regexp string of the delimiter
                if (std::string_view(".+*?^${}()[]|/\\").find(options.delimiter) !=
                    std::string_view::npos)
                    result += '\\';
                result += options.delimiter;
            }
            result += "]+?)";
        } else if (part.type == PartType::full_wildcard) {
            // A bare "*" directly after another wildcard would read as its modifier, so there the
            // wildcard is spelled "(.*)". A named one also needs that form, since a name alone
            // means a segment wildcard.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 needs_grouping || !part.prefix.empty()))
                result += '*';
            else
                result += "(.*)";
        }
        // The backslash ends the name before a suffix that could extend it: the name "id" with the
        // suffix "x" becomes "{:id\x}".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(code_point_at(part.suffix, 0).first, false))
            result += '\\';
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += '}';
    }
    return result;
}

} // namespace

std::expected<Component, PatternError>
compile_component(std::string_view input, const EncodingCallback& encode, Options options) {
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts) return std::unexpected(std::move(parts.error()));
    Component component;
    component.pattern_string = generate_pattern_string(*parts, options);
    component.delimiter = options.delimiter;
    // This must equal the number of wildcard parts: match_components sizes its array of captures
    // from it, and the matcher writes one entry per wildcard.
    for (const Part& part : *parts)
        if (part.type != PartType::fixed_text) ++component.group_count;
    // The move comes last because both the generated string and the count above read the list. An
    // empty pattern leaves no parts and so matches only an empty component.
    component.parts = std::move(*parts);
    return component;
}

} // namespace vlm::url::pattern

namespace vlm::url {

std::string escape_pattern_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        // Going byte by byte is sound for UTF-8, since no byte of a multi-byte sequence equals one
        // of these ASCII characters. "a:b*" becomes "a\:b\*".
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

} // namespace vlm::url
