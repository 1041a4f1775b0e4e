/*
 * Compiles URL patterns and matches URLs against them, one component at a time. A constructor
 * string is tokenized leniently and cut into component strings, which process_init completes from
 * a base URL; each component string is then tokenized strictly and turned into a list of parts,
 * fixed text or wildcards. The same process_init also canonicalizes dictionaries given to exec, so
 * pattern and input meet in the same form. Matching walks the part list by backtracking and needs
 * no regular expression engine. The protocol has to be compiled before the pathname, because it
 * decides how the pathname is read. Arrays indexed by component share one order: protocol,
 * username, password, hostname, port, pathname, search, hash.
 */
#include "core/url/url_pattern.hpp"

#include "core/url/canonicalize.hpp"
#include "core/url/percent_encode.hpp"

#include <unicode/uchar.h>

#include <functional>
#include <tuple>

namespace vlm::url {

namespace {

using Kind = PatternError::Kind;
using Part = UrlPattern::Part;
using PartType = UrlPattern::PartType;
using Component = UrlPattern::Component;

// Two kinds of failure are kept apart: invalid is for a pattern or input that is malformed,
// unsupported is for syntax or options that this implementation leaves out, such as groups in
// braces, regular expressions and modifiers.
std::unexpected<PatternError> invalid(std::string message) {
    return std::unexpected(PatternError{Kind::invalid, std::move(message)});
}
std::unexpected<PatternError> unsupported(std::string message) {
    return std::unexpected(PatternError{Kind::unsupported, std::move(message)});
}

// Indexed by the numeric value of PatternComponent when an error message is built, so the order
// has to follow that enum.
constexpr std::string_view component_names[pattern_component_count] = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// A code point of UTF-8 text and its length in bytes (U+FFFD for an ill-formed sequence).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    // `at` has to lie inside the text. For an ill-formed sequence the returned length is that of
    // the bad bytes, so a caller that adds it to its position moves past them.
    std::size_t invalid_length = 0;
    const std::size_t length = utf8_sequence_length(text.substr(at), invalid_length);
    if (length == 0) return {0xFFFD, invalid_length};
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    switch (length) {
    case 1:
        return {b(0), 1};
    case 2:
        // The lead byte gives its low five bits and the continuation byte its low six: C3 A9
        // becomes 0x03 << 6 | 0x29 = 0xE9. The longer forms work the same way with fewer lead
        // bits.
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
    // ECMAScript allows these two anywhere in an identifier, though the Unicode identifier
    // properties queried below do not cover both.
    if (c == '$' || c == '_') return true;
    // ASCII is settled without asking ICU. A digit may continue a name but not start one, which is
    // what makes ":8080" a port and not a group name.
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        return !first && c >= '0' && c <= '9';
    }
    const auto cp = static_cast<UChar32>(c);
    if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START) != 0;
    // The zero-width non-joiner and joiner are allowed after the first code point by ECMAScript,
    // beyond what ID_Continue gives.
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE) != 0;
}

// ---------------------------------------------------------------------------------------
// https://urlpattern.spec.whatwg.org/#tokenizing

enum class TokenType : std::uint8_t {
    open,
    close,
    name,
    char_,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    // Produced under the lenient policy alone; under the strict policy the same input ends
    // tokenizing with an error.
    invalid_char,
};

// The value is a view into the tokenized input, so tokens must not outlive that text. For a name
// it leaves out the ":" and for an escaped character the "\", while index still points at that
// leading character.
struct Token {
    TokenType type = TokenType::invalid_char;
    std::size_t index = 0; // byte offset in the input
    std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

// Splits the input into tokens, one code point each except for names and escapes. A successful
// result ends with an end token, and both parsers rely on it to stop and to index without a bounds
// check.
std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy) {
    std::vector<Token> tokens;
    std::size_t index = 0;
    auto add = [&](TokenType type, std::size_t next, std::size_t value_position,
                   std::size_t value_length) {
        // Records the token at the current index, where its syntax starts, and only then advances.
        // The value may start later: for "\?" at offset 4 the index is 4 and the value is the "?"
        // at offset 5.
        tokens.push_back({type, index, input.substr(value_position, value_length)});
        index = next;
    };
    // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
    auto error = [&](std::size_t next, std::size_t value_position) -> bool {
        // False tells the caller to return its own error. True means an invalid_char token was
        // added and index moved on, so the caller can continue its loop.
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
            // The whole following code point is taken, so an escaped multi-byte character is not
            // cut in the middle.
            const std::size_t escaped_length = code_point_at(input, next).second;
            add(TokenType::escaped_char, next + escaped_length, next, escaped_length);
        } else if (c == '{') {
            add(TokenType::open, next, index, length);
        } else if (c == '}') {
            add(TokenType::close, next, index, length);
        } else if (c == ':') {
            std::size_t position = next;
            while (position < input.size()) {
                const auto [d, d_length] = code_point_at(input, position);
                // The stricter rule for a first code point applies just at the position directly
                // after the ":".
                if (!is_valid_name_code_point(d, position == next)) break;
                position += d_length;
            }
            // No name followed the ":". In lenient mode it becomes an invalid_char token with the
            // value ":", which is_char(":") later accepts as a delimiter.
            if (position <= next) {
                if (!error(next, index)) return invalid("\":\" must be followed by a group name");
                continue;
            }
            add(TokenType::name, position, next, position - next);
        } else if (c == '(') {
            // Rejected under both policies, so neither parser ever sees a token for a regular
            // expression group.
            return unsupported("regular expression groups \"(...)\" are not supported");
        } else {
            add(TokenType::char_, next, index, length);
        }
    }
    // The end token is empty and sits at the input's length, so the text between any token and it
    // reaches to the end of the input.
    add(TokenType::end, index, index, 0);
    return tokens;
}

// ---------------------------------------------------------------------------------------
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings

struct Options {
    char delimiter = 0; // the delimiter code point, 0 for the empty string
    char prefix = 0;    // the prefix code point, 0 for the empty string
};
// With no delimiter a named group may run over any character, and with no prefix the character
// before a group stays fixed text.
constexpr Options default_options{};
// The "." delimiter holds a named group to one label: ":sub.example.com" matches "a.example.com"
// but not "a.b.example.com".
constexpr Options hostname_options{'.', 0};
// The "/" delimiter holds a named group to one path segment, and a "/" directly before a group
// becomes part of that group as its prefix.
constexpr Options pathname_options{'/', '/'};

using EncodingCallback = std::function<std::expected<std::string, PatternError>(std::string_view)>;

// Turns one component's pattern string into parts. Fixed characters gather in pending_fixed_value
// and go through `encode` as one run when a wildcard or the end is reached, so the callback sees
// whole stretches of literal text and no pattern syntax. With pathname_options, "/users/:id" gives
// the fixed text "/users" and then a segment wildcard named "id" with the prefix "/".
std::expected<std::vector<Part>, PatternError>
parse_pattern_string(std::string_view input, Options options, const EncodingCallback& encode) {
    if (const auto why = unsupported_pattern_syntax(input)) return unsupported(std::string(*why));
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) return std::unexpected(std::move(tokens.error()));

    std::vector<Part> parts;
    std::string pending_fixed_value;
    std::size_t index = 0;
    std::size_t next_numeric_name = 0;
    auto try_consume = [&](TokenType type) -> const Token* {
        // Reading at index is in range because the end token is last and consuming it ends the
        // main loop. The returned pointers stay valid since the token vector is not changed here.
        if ((*tokens)[index].type != type) return nullptr;
        return &(*tokens)[index++];
    };
    // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
    auto maybe_add_pending = [&]() -> std::expected<void, PatternError> {
        // Without pending text no part is added, so the list holds no fixed part for an empty run.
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
        const Token* wildcard_token =
            name_token == nullptr ? try_consume(TokenType::asterisk) : nullptr;
        // Here char_token, if set, is the single character directly before the group, and it has
        // already been consumed. It has to end up either in the group's prefix or in the fixed
        // text.
        if (name_token != nullptr || wildcard_token != nullptr) {
            std::string prefix;
            if (char_token != nullptr) prefix = std::string(char_token->value);
            if (!prefix.empty() &&
                !(prefix.size() == 1 && prefix[0] == options.prefix && options.prefix != 0)) {
                // A character other than the prefix code point is plain text. In "/a:id" the "a"
                // joins the pending "/", giving the fixed text "/a" and a group with an empty
                // prefix.
                pending_fixed_value += prefix;
                prefix.clear();
            }
            // The text gathered so far stands before the group, so it has to be added first to
            // keep the parts in matching order.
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
                // Unnamed wildcards are numbered from 0 among themselves; named groups do not use
                // up a number. A written name cannot start with a digit, so the two sorts of name
                // cannot clash.
                part.name = std::to_string(next_numeric_name++);
            }
            // Fixed parts have an empty name and a group's name is not empty, so comparing against
            // the whole list finds only real duplicates.
            for (const Part& p : parts)
                if (p.name == part.name)
                    return invalid("duplicate group name \"" + part.name + "\"");
            auto encoded_prefix = encode(prefix);
            if (!encoded_prefix) return std::unexpected(std::move(encoded_prefix.error()));
            part.prefix = std::move(*encoded_prefix);
            parts.push_back(std::move(part));
            continue;
        }
        // 2. Otherwise collect fixed text.
        const Token* fixed_token = char_token;
        // An escaped character is always fixed text. It is not considered as a group's prefix
        // above, so "\/:id" gives a group without a prefix where "/:id" gives one with "/".
        if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
        if (fixed_token != nullptr) {
            pending_fixed_value += fixed_token->value;
            continue;
        }
        if (try_consume(TokenType::open) != nullptr)
            return unsupported("groups \"{...}\" are not supported");
        // What is left is the end token or a token that cannot stand here, so the last run of
        // fixed text is complete and can be encoded.
        if (auto added = maybe_add_pending(); !added) return std::unexpected(added.error());
        // Consume a required "end" token.
        if (try_consume(TokenType::end) == nullptr) {
            // A modifier here follows fixed text or starts the pattern, since one that follows a
            // group was reported above. Other leftovers, such as a stray "}", make the pattern
            // invalid.
            if ((*tokens)[index].type == TokenType::other_modifier)
                return unsupported("modifiers are not supported");
            return invalid("unexpected \"" + std::string((*tokens)[index].value) + "\"");
        }
    }
    return parts;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string is not needed: matching works
// on the part list directly.

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, Options options) {
    // Writes the parts back as a pattern string. The text is normalized, not copied from the
    // source, so braces are added wherever the plain form would be read back as different parts.
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            result += escape_pattern_string(part.value);
            continue;
        }
        // Numbered groups have names that start with a digit, and names taken from the pattern
        // cannot, so the first character tells them apart.
        const bool custom_name = !(part.name[0] >= '0' && part.name[0] <= '9');
        // A prefix can be written bare only when it is the component's own prefix code point,
        // because that is the only one the parser attaches to a group by itself.
        bool needs_grouping = !part.suffix.empty() ||
                              (!part.prefix.empty() &&
                               !(part.prefix.size() == 1 && part.prefix[0] == options.prefix));
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            // Text after a named group could be read as more of its name. The pattern ":id\x" has
            // the group "id" followed by the text "x"; written as ":idx" it would name another
            // group, so it comes out as "{:id}x".
            if (next->type == PartType::fixed_text) {
                needs_grouping =
                    !next->value.empty() &&
                    is_valid_name_code_point(code_point_at(next->value, 0).first, false);
            } else {
                needs_grouping = next->name[0] >= '0' && next->name[0] <= '9';
            }
        }
        // Fixed text ending in the prefix code point would lend that character to the group when
        // read back. With the fixed text "/" and an unprefixed group "id", the result is "/{:id}",
        // because "/:id" would make the "/" a prefix.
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
            if (options.delimiter != 0) {
                // escape a regexp string of the delimiter
                if (std::string_view(".+*?^${}()[]|/\\").find(options.delimiter) !=
                    std::string_view::npos)
                    result += '\\';
                result += options.delimiter;
            }
            result += "]+?)";
        } else if (part.type == PartType::full_wildcard) {
            // A bare "*" directly after another group would read as a modifier of that group, so
            // there the wildcard is spelled "(.*)". After fixed text, at the start, or with a
            // prefix or braces in between, "*" is unambiguous.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 needs_grouping || !part.prefix.empty()))
                result += '*';
            else
                result += "(.*)";
        }
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(code_point_at(part.suffix, 0).first, false))
            result += '\\';
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += '}';
    }
    return result;
}

// Parses, regenerates the normalized string and counts the wildcards. That count is the number of
// group slots a match of this component fills, so it has to agree with the parts; they are moved
// into the result last because the steps before still read them.
std::expected<Component, PatternError>
compile_component(std::string_view input, const EncodingCallback& encode, Options options) {
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts) return std::unexpected(std::move(parts.error()));
    Component component;
    component.pattern_string = generate_pattern_string(*parts, options);
    component.delimiter = options.delimiter;
    for (const Part& part : *parts)
        if (part.type != PartType::fixed_text) ++component.group_count;
    component.parts = std::move(*parts);
    return component;
}

// ---------------------------------------------------------------------------------------
// Matching: what the standard's generated regular expression does, on the part list.
// "^" + each part + "$", where a fixed part is its text, a segment wildcard is
// "[^<delimiter>]+?" (lazy) and a full wildcard ".*" (greedy), each wrapped in its prefix
// and suffix. The backtracking below tries the alternatives in the order a regular
// expression engine does, so the groups come out the same.

struct Matcher {
    const Component& component;
    std::string_view input;
    // Each wildcard attempt writes its slot before trying the rest, and later attempts overwrite
    // it. The slots are therefore meaningful only once the whole match has returned true.
    std::string_view* groups; // one per wildcard part, or null when not wanted

    // Tries to match the parts from part_index on against the input from byte pos; group is the
    // slot of the next wildcard. Success needs the parts and the input to run out together, which
    // anchors the pattern at both ends.
    bool match(std::size_t part_index, std::size_t group, std::size_t pos) const {
        if (part_index == component.parts.size()) return pos == input.size();
        const Part& part = component.parts[part_index];
        const std::string_view rest = input.substr(pos);
        if (part.type == PartType::fixed_text) {
            if (!rest.starts_with(part.value)) return false;
            return match(part_index + 1, group, pos + part.value.size());
        }
        if (!rest.starts_with(part.prefix)) return false;
        const std::size_t start = pos + part.prefix.size();
        // Takes the text from start to end as the wildcard's value and asks whether the remaining
        // parts match after it. A false result sends the loop below on to the next length. The
        // captured view leaves out the prefix and suffix.
        auto rest_matches = [&](std::size_t end) {
            if (!input.substr(end).starts_with(part.suffix)) return false;
            if (groups != nullptr) groups[group] = input.substr(start, end - start);
            return match(part_index + 1, group + 1, end + part.suffix.size());
        };
        // With "/:a-x" on "/p-x-x", the first try "p" leaves "-x" unmatched at the end, "p-" is
        // not followed by "-x", and "p-x" then reaches the end, so the group is "p-x".
        if (part.type == PartType::segment_wildcard) {
            // One or more code points other than the delimiter, as few as possible first.
            for (std::size_t end = start + 1; end <= input.size(); ++end) {
                // The comparison is by byte, which works because the delimiters are ASCII and an
                // ASCII byte does not occur inside a multi-byte UTF-8 sequence. Once a delimiter
                // is met, longer candidates would contain it too, so the search ends.
                if (component.delimiter != 0 && input[end - 1] == component.delimiter) break;
                if (rest_matches(end)) return true;
            }
            // Also the result when nothing follows the prefix: unlike a full wildcard, a segment
            // wildcard needs at least one character.
            return false;
        }
        // A full wildcard: any code points, as many as possible first.
        for (std::size_t end = input.size() + 1; end-- > start;)
            if (rest_matches(end)) return true;
        // The loop above starts at the end of the input and goes down to the empty string. For
        // "*.example.com" on "a.b.example.com" it shrinks from 15 bytes to 3, where ".example.com"
        // fits, so the group is "a.b".
        return false;
    }
};

// When groups is given it must have room for component.group_count views. They point into `input`,
// so they are valid as long as that text.
bool component_matches(const Component& component, std::string_view input,
                       std::string_view* groups = nullptr) {
    return Matcher{component, input, groups}.match(0, 0, 0);
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol) {
    // The pattern may match several schemes, so each special one is tried. A protocol of "*" or
    // "http*" counts as special, and so does one that matches non-special schemes as well.
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (component_matches(protocol, scheme)) return true;
    return false;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme_kind(scheme) != SchemeKind::other;
}

// ---------------------------------------------------------------------------------------
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing

class ConstructorStringParser {
  public:
    explicit ConstructorStringParser(std::string_view input) : input_(input) {}

    std::expected<PatternInit, PatternError> parse();

  private:
    // The standard's states of the constructor string parser: the components,
    // and three that are none (component_of says which is which).
    enum class State : std::uint8_t {
        init,
        protocol,
        authority,
        username,
        password,
        hostname,
        port,
        pathname,
        search,
        hash,
        done,
    };

    static std::optional<PatternComponent> component_of(State s) {
        switch (s) {
        case State::protocol:
            return PatternComponent::protocol;
        case State::username:
            return PatternComponent::username;
        case State::password:
            return PatternComponent::password;
        case State::hostname:
            return PatternComponent::hostname;
        case State::port:
            return PatternComponent::port;
        case State::pathname:
            return PatternComponent::pathname;
        case State::search:
            return PatternComponent::search;
        case State::hash:
            return PatternComponent::hash;
        default:
            return std::nullopt;
        }
    }

    const Token& safe_token(std::size_t index) const {
        // Clamping to the last token, which is the end token, lets callers look ahead past the
        // end; its empty value equals no delimiter.
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }
    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        return token.value == value &&
               (token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
                token.type == TokenType::invalid_char);
    }
    bool is_char(std::string_view value) const {
        return is_non_special_pattern_char(token_index_, value);
    }
    // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
    bool is_search_prefix() const {
        // A bare "?" is tokenized as a modifier, so this first test succeeds for the escaped form
        // "\?".
        if (is_char("?")) return true;
        if (tokens_[token_index_].value != "?") return false;
        if (token_index_ == 0) return true;
        const TokenType previous = safe_token(token_index_ - 1).type;
        // After a name, a closing brace or an asterisk, a "?" is a modifier of that group and not
        // the start of the search. "/a?b" splits at the "?", while "/:id?b" does not; "/:id\?b"
        // does.
        return previous != TokenType::name && previous != TokenType::close &&
               previous != TokenType::asterisk;
    }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }
    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_component_string() const {
        // Takes the text from the component's first token up to, but not including, the current
        // one. Since it is cut from the input by token offsets, escapes keep their "\" and are
        // read again when the component is compiled.
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = tokens_[token_index_].index;
        return std::string(input_.substr(start, end - start));
    }
    void change_state(State new_state, std::size_t skip);
    void rewind() {
        // Goes back to the first token of the current component. The zero increment makes the main
        // loop look at that token again instead of stepping over it.
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }
    std::expected<void, PatternError> compute_protocol_matches_special_scheme();

    bool has(PatternComponent c) const { return result_[c].has_value(); }

    std::string_view input_;
    std::vector<Token> tokens_;
    PatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    // Non-zero inside "[...]", where a ":" belongs to an IPv6 address. In "[::1]:8080" only the
    // last ":" starts the port.
    int hostname_ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
    using C = PatternComponent;
    // The string has to be made before component_start_ moves below, since it spans from that
    // start to the current token.
    if (const auto c = component_of(state_)) result_[*c] = make_component_string();
    if (state_ != State::init && new_state != State::done) {
        const bool before_hostname = state_ == State::protocol || state_ == State::authority ||
                                     state_ == State::username || state_ == State::password;
        const bool before_pathname =
            before_hostname || state_ == State::hostname || state_ == State::port;
        if (before_hostname &&
            (new_state == State::port || new_state == State::pathname ||
             new_state == State::search || new_state == State::hash) &&
            !has(C::hostname))
            result_[C::hostname] = "";
        if (before_pathname && (new_state == State::search || new_state == State::hash) &&
            !has(C::pathname))
            result_[C::pathname] = protocol_matches_special_scheme_ ? "/" : "";
        if ((before_pathname || state_ == State::pathname) && new_state == State::hash &&
            !has(C::search))
            result_[C::search] = "";
    }
    state_ = new_state;
    // skip is the number of delimiter tokens to leave out of the new component: 1 for "?" or ":",
    // 3 for "://", and 0 when the delimiter belongs to it, as the "/" of a pathname does.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
}

std::expected<void, PatternError>
ConstructorStringParser::compute_protocol_matches_special_scheme() {
    // Runs while the current token is the ":" that ends the protocol, so the string is exactly the
    // protocol pattern. It has to happen before change_state, which moves the component start and
    // uses the flag for the default pathname.
    const std::string protocol_string = make_component_string();
    auto component = compile_component(
        protocol_string,
        [](std::string_view v) -> std::expected<std::string, PatternError> {
            auto c = canonicalize_protocol(v);
            if (!c) return invalid("invalid protocol \"" + std::string(v) + "\"");
            return *c;
        },
        default_options);
    if (!component) return std::unexpected(std::move(component.error()));
    if (protocol_component_matches_special_scheme(*component))
        protocol_matches_special_scheme_ = true;
    return {};
}

std::expected<PatternInit, PatternError> ConstructorStringParser::parse() {
    auto tokens = tokenize(input_, TokenizePolicy::lenient);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    tokens_ = std::move(*tokens);

    while (token_index_ < tokens_.size()) {
        // The normal step is one token. A state change or a rewind sets it to 0, because it has
        // already placed token_index_ where the new state must start.
        token_increment_ = 1;
        if (tokens_[token_index_].type == TokenType::end) {
            // No ":" ended a protocol in the whole string, so the scan starts over and the first
            // token decides: "#" means a hash, a search prefix a search, and anything else a
            // pathname.
            if (state_ == State::init) {
                // No protocol terminator: a relative pattern.
                rewind();
                if (is_char("#"))
                    change_state(State::hash, 1);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else
                    change_state(State::pathname, 0);
                token_index_ += token_increment_;
                continue;
            }
            // The whole rest was scanned for an "@" without meeting one or another delimiter, so
            // it is read again as a hostname.
            if (state_ == State::authority) {
                // No "@": no username or password.
                rewind_and_set_state(State::hostname);
                token_index_ += token_increment_;
                continue;
            }
            // Stores the component that was being read. Nothing after it is filled in.
            change_state(State::done, 0);
            break;
        }
        if (tokens_[token_index_].type == TokenType::open) {
            ++group_depth_;
            token_index_ += token_increment_;
            continue;
        }
        // Delimiters inside braces do not split the string, so tokens are skipped until the
        // matching "}" brings the depth back down.
        if (group_depth_ > 0) {
            if (tokens_[token_index_].type == TokenType::close) {
                --group_depth_;
            } else {
                token_index_ += token_increment_;
                continue;
            }
        }
        switch (state_) {
        case State::init:
            // The scan so far could not tell a protocol from a relative pattern. Going back lets
            // the protocol state walk the same tokens and find this ":" again.
            if (is_char(":")) rewind_and_set_state(State::protocol);
            break;
        case State::protocol:
            if (is_char(":")) {
                if (auto r = compute_protocol_matches_special_scheme(); !r)
                    return std::unexpected(std::move(r.error()));
                // Without slashes after the ":", a special scheme is still followed by an
                // authority, and any other scheme goes straight to its path.
                State next = State::pathname;
                std::size_t skip = 1;
                if (next_is_authority_slashes()) {
                    next = State::authority;
                    skip = 3;
                } else if (protocol_matches_special_scheme_) {
                    next = State::authority;
                }
                change_state(next, skip);
            }
            break;
        case State::authority:
            // An "@" before the first "/", "?" or "#" means that credentials come first; meeting
            // one of those delimiters first means the text was a hostname. Both ways return to the
            // start of the authority.
            if (is_char("@"))
                rewind_and_set_state(State::username);
            else if (is_char("/") || is_search_prefix() || is_char("#"))
                rewind_and_set_state(State::hostname);
            break;
        case State::username:
            if (is_char(":"))
                change_state(State::password, 1);
            else if (is_char("@"))
                change_state(State::hostname, 1);
            break;
        case State::password:
            if (is_char("@")) change_state(State::hostname, 1);
            break;
        // The "/" is kept as the first character of the pathname, while ":", "?" and "#" are
        // dropped from the component they introduce.
        case State::hostname:
            if (is_char("["))
                ++hostname_ipv6_bracket_depth_;
            else if (is_char("]"))
                --hostname_ipv6_bracket_depth_;
            else if (is_char(":") && hostname_ipv6_bracket_depth_ == 0)
                change_state(State::port, 1);
            else if (is_char("/"))
                change_state(State::pathname, 0);
            else if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_char("#"))
                change_state(State::hash, 1);
            break;
        case State::port:
            if (is_char("/"))
                change_state(State::pathname, 0);
            else if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_char("#"))
                change_state(State::hash, 1);
            break;
        case State::pathname:
            if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_char("#"))
                change_state(State::hash, 1);
            break;
        case State::search:
            if (is_char("#")) change_state(State::hash, 1);
            break;
        case State::hash:
        case State::done:
            break;
        }
        token_index_ += token_increment_;
    }
    // A hostname without a port means the default port.
    if (has(PatternComponent::hostname) && !has(PatternComponent::port))
        result_[PatternComponent::port] = "";
    return result_;
}

// ---------------------------------------------------------------------------------------
// https://urlpattern.spec.whatwg.org/#canon-processing-for-init

enum class InitType : std::uint8_t { pattern, url };

// Text from a base URL is literal, so in a pattern its special characters are escaped; otherwise a
// "*" in the base path would act as a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) return std::string(input);
    return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    // In a pattern the leading slash may also be written "\/" or stand first inside braces, as in
    // "{/a}".
    return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

// Completes a set of components for both a pattern and a dictionary being matched. The base URL
// fills in what init leaves out, then init's own values replace the defaults. Later steps read the
// protocol from the result, so it has to be settled first.
std::expected<PatternInit, PatternError> process_init(const PatternInit& init, InitType type,
                                                      const PatternInit& defaults) {
    using C = PatternComponent;
    PatternInit result = defaults;
    // The base URL is used up here, so the result does not carry it.
    result.base_url.reset();
    std::optional<Url> base_url;
    auto contains_any = [&](std::initializer_list<C> list) {
        for (C c : list)
            if (init[c]) return true;
        return false;
    };
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        if (!base_url) return invalid("invalid base URL \"" + *init.base_url + "\"");
        const Url& base = *base_url;
        // A component is inherited only if init gives neither it nor one that comes before it in
        // the checks below. With a hostname in init, the base's pathname, search and hash are not
        // taken, as they belong to another host.
        if (!init[C::protocol]) result[C::protocol] = process_base_url_string(base.scheme(), type);
        // Credentials are inherited when matching a dictionary but not for a pattern, where
        // leaving them unset lets any username and password match.
        if (type != InitType::pattern &&
            !contains_any({C::protocol, C::hostname, C::port, C::username}))
            result[C::username] = process_base_url_string(base.username(), type);
        if (type != InitType::pattern &&
            !contains_any({C::protocol, C::hostname, C::port, C::username, C::password}))
            result[C::password] = process_base_url_string(base.password(), type);
        if (!contains_any({C::protocol, C::hostname}))
            result[C::hostname] = process_base_url_string(base.hostname(), type);
        // A port is made of digits, which have no meaning in pattern syntax, so it needs no
        // escaping.
        if (!contains_any({C::protocol, C::hostname, C::port}))
            result[C::port] = std::string(base.port());
        if (!contains_any({C::protocol, C::hostname, C::port, C::pathname}))
            result[C::pathname] = process_base_url_string(base.pathname(), type);
        if (!contains_any({C::protocol, C::hostname, C::port, C::pathname, C::search}))
            result[C::search] = process_base_url_string(base.query().value_or(""), type);
        if (!contains_any({C::protocol, C::hostname, C::port, C::pathname, C::search, C::hash}))
            result[C::hash] = process_base_url_string(base.fragment().value_or(""), type);
    }
    // Pattern strings stay as written here. They still hold wildcards and names, which
    // canonicalizing would damage; their fixed text is encoded later, part by part, when the
    // component is compiled.
    const bool canonicalize = type != InitType::pattern;
    if (init[C::protocol]) {
        std::string_view value = *init[C::protocol];
        // Both "https" and "https:" are accepted.
        if (value.ends_with(':')) value.remove_suffix(1);
        if (canonicalize) {
            auto c = canonicalize_protocol(value);
            if (!c) return invalid("invalid protocol \"" + std::string(value) + "\"");
            result[C::protocol] = std::move(*c);
        } else {
            result[C::protocol] = std::string(value);
        }
    }
    if (init[C::username])
        result[C::username] =
            canonicalize ? canonicalize_username(*init[C::username]) : *init[C::username];
    if (init[C::password])
        result[C::password] =
            canonicalize ? canonicalize_password(*init[C::password]) : *init[C::password];
    if (init[C::hostname]) {
        if (canonicalize) {
            auto c = canonicalize_hostname(*init[C::hostname]);
            if (!c) return invalid("invalid hostname \"" + *init[C::hostname] + "\"");
            result[C::hostname] = std::move(*c);
        } else {
            result[C::hostname] = *init[C::hostname];
        }
    }
    if (init[C::port]) {
        if (canonicalize) {
            // Read from the result, not from init, so a protocol inherited from the base URL or
            // from the defaults is taken into account too.
            const std::string protocol = result[C::protocol].value_or("");
            auto c = canonicalize_port(*init[C::port], protocol);
            if (!c) return invalid("invalid port \"" + *init[C::port] + "\"");
            result[C::port] = std::move(*c);
        } else {
            result[C::port] = *init[C::port];
        }
    }
    if (init[C::pathname]) {
        std::string pathname = *init[C::pathname];
        // A relative pathname is resolved against the base URL's path.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(base_url->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (canonicalize) {
            const std::string protocol = result[C::protocol].value_or("");
            // A missing protocol is handled like a special scheme. Other schemes have their path
            // canonicalized as opaque.
            auto c = protocol.empty() || is_special_scheme(protocol)
                         ? canonicalize_pathname(pathname)
                         : canonicalize_opaque_pathname(pathname);
            if (!c) return invalid("invalid pathname \"" + pathname + "\"");
            pathname = std::move(*c);
        }
        result[C::pathname] = std::move(pathname);
    }
    // Process search for init, process hash for init: without the leading '?' or '#'.
    for (const auto& [component, lead, canon, what] :
         {std::tuple{C::search, '?', &canonicalize_search, "search"},
          std::tuple{C::hash, '#', &canonicalize_hash, "hash"}}) {
        if (!init[component]) continue;
        std::string_view value = *init[component];
        if (value.starts_with(lead)) value.remove_prefix(1);
        auto c = canonicalize ? canon(value) : std::string(value);
        if (!c) return invalid("invalid " + std::string(what) + " \"" + std::string(value) + "\"");
        result[component] = std::move(*c);
    }
    return result;
}

// The returned function keeps `what` as a view, so callers must pass text that outlives it, such
// as a literal.
EncodingCallback callback(std::optional<std::string> (*canon)(std::string_view),
                          std::string_view what) {
    return [canon, what](std::string_view v) -> std::expected<std::string, PatternError> {
        auto c = canon(v);
        if (!c) return invalid("invalid " + std::string(what) + " \"" + std::string(v) + "\"");
        return std::move(*c);
    };
}

// This overload is for canonicalizers that cannot fail, so the result is passed on without an
// error case.
EncodingCallback callback(std::string (*canon)(std::string_view)) {
    return [canon](std::string_view v) -> std::expected<std::string, PatternError> {
        return canon(v);
    };
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
    if (input.size() < 2) return false;
    // Looks at the opening bracket alone, which may be bare, first inside braces, or escaped. The
    // choice is made from the pattern text because the address itself may contain groups.
    return input[0] == '[' || (input[0] == '{' && input[1] == '[') ||
           (input[0] == '\\' && input[1] == '[');
}

} // namespace

// Puts a "\" before each character that has a meaning in pattern syntax, so the result matches the
// input literally: "a?b" becomes "a\?b".
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

std::expected<UrlPattern, PatternError>
UrlPattern::compile(std::string_view constructor_string, std::optional<std::string_view> base_url,
                    PatternOptions options) {
    if (options.ignore_case) return unsupported("the ignoreCase option is not supported");
    // Checked on the whole string before it is split, so this error carries no component name,
    // unlike those found while compiling a component.
    if (const auto why = unsupported_pattern_syntax(constructor_string))
        return unsupported(std::string(*why));
    auto init = ConstructorStringParser(constructor_string).parse();
    if (!init) return std::unexpected(std::move(init.error()));
    // Tested after splitting, since it takes the parser to tell whether a protocol was written.
    // Without one and without a base URL there would be no scheme to match.
    if (!base_url && !(*init)[PatternComponent::protocol])
        return invalid("a relative pattern needs a base URL");
    if (base_url) init->base_url = std::string(*base_url);
    return compile(*init, options);
}

std::expected<UrlPattern, PatternError> UrlPattern::compile(const PatternInit& init,
                                                            PatternOptions options) {
    using C = PatternComponent;
    if (options.ignore_case) return unsupported("the ignoreCase option is not supported");
    auto processed = process_init(init, InitType::pattern, PatternInit{});
    if (!processed) return std::unexpected(std::move(processed.error()));
    // A component given neither by init nor by the base URL matches anything, including the empty
    // string. From here on all components have a value, which the dereferences below rely on.
    for (auto& component : processed->components)
        if (!component) component = "*";
    const std::string& protocol = *(*processed)[C::protocol];
    // A parsed URL reports no port when it is the scheme's default, so a pattern with "https" and
    // port "443" has to hold an empty port to match. This needs the protocol to be a literal
    // special scheme; for one with wildcards the port stays as written.
    if (is_special_scheme(protocol)) {
        const auto port = default_port(scheme_kind(protocol));
        if (port && *(*processed)[C::port] == std::to_string(*port)) (*processed)[C::port] = "";
    }

    UrlPattern pattern;
    // Stores a compiled component in its slot, or puts the component's name before the error text,
    // as in "pathname: duplicate group name".
    auto set =
        [&](C c,
            std::expected<Component, PatternError> compiled) -> std::expected<void, PatternError> {
        if (!compiled) {
            compiled.error().message =
                std::string(component_names[std::size_t(c)]) + ": " + compiled.error().message;
            return std::unexpected(std::move(compiled.error()));
        }
        pattern.components_[std::size_t(c)] = std::move(*compiled);
        return {};
    };
    const auto& value = [&](C c) -> const std::string& { return *(*processed)[c]; };
    std::expected<void, PatternError> step;
    if (!(step = set(C::protocol, compile_component(value(C::protocol),
                                                    callback(canonicalize_protocol, "protocol"),
                                                    default_options))))
        return std::unexpected(step.error());
    if (!(step = set(C::username,
                     compile_component(value(C::username), callback(canonicalize_username),
                                       default_options))))
        return std::unexpected(step.error());
    if (!(step = set(C::password,
                     compile_component(value(C::password), callback(canonicalize_password),
                                       default_options))))
        return std::unexpected(step.error());
    // Chosen once for the whole hostname, as its fixed parts are encoded separately and a fragment
    // of an address does not show what it belongs to.
    const EncodingCallback hostname_callback =
        hostname_pattern_is_ipv6(value(C::hostname))
            ? callback(canonicalize_ipv6_hostname, "IPv6 hostname")
            : callback(canonicalize_hostname, "hostname");
    if (!(step = set(C::hostname,
                     compile_component(value(C::hostname), hostname_callback, hostname_options))))
        return std::unexpected(step.error());
    const EncodingCallback port_callback =
        [](std::string_view v) -> std::expected<std::string, PatternError> {
        auto c = canonicalize_port(v);
        if (!c) return invalid("invalid port \"" + std::string(v) + "\"");
        return std::move(*c);
    };
    if (!(step = set(C::port, compile_component(value(C::port), port_callback, default_options))))
        return std::unexpected(step.error());
    // Reads the protocol compiled above, so that step has to come first. An unset protocol has
    // become "*", which counts as special.
    const bool special =
        protocol_component_matches_special_scheme(pattern.components_[std::size_t(C::protocol)]);
    // For a special scheme the path has segments, so ":id" stops at a "/". Otherwise it is an
    // opaque string without a delimiter or prefix, and ":id" can take in slashes.
    if (!(step = set(C::pathname,
                     special ? compile_component(value(C::pathname),
                                                 callback(canonicalize_pathname, "pathname"),
                                                 pathname_options)
                             : compile_component(value(C::pathname),
                                                 callback(canonicalize_opaque_pathname, "pathname"),
                                                 default_options))))
        return std::unexpected(step.error());
    if (!(step = set(C::search,
                     compile_component(value(C::search), callback(canonicalize_search, "search"),
                                       default_options))))
        return std::unexpected(step.error());
    if (!(step = set(C::hash, compile_component(value(C::hash), callback(canonicalize_hash, "hash"),
                                                default_options))))
        return std::unexpected(step.error());
    return pattern;
}

namespace {

// The eight component strings of a URL, as the standard's match takes them.
std::array<std::string_view, pattern_component_count> url_components(const Url& url) {
    // The order is that of PatternComponent. Scheme, query and fragment come without ":", "?" or
    // "#", as the patterns store them, and a null query or fragment looks the same as an empty
    // one. The views are valid as long as the URL.
    return {url.scheme(),
            url.username(),
            url.password(),
            url.hostname(),
            url.port(),
            url.pathname(),
            url.query().value_or(std::string_view()),
            url.fragment().value_or(std::string_view())};
}

// Matches the components in order and gives up at the first that fails. The input and group texts
// are copied into the result, so it does not depend on the URL or strings it was made from.
std::optional<PatternMatch>
match_components(const std::array<Component, pattern_component_count>& components,
                 const std::array<std::string_view, pattern_component_count>& inputs) {
    PatternMatch result;
    std::vector<std::string_view> groups;
    for (std::size_t i = 0; i < pattern_component_count; ++i) {
        const Component& component = components[i];
        // For a component without wildcards the vector is empty and data() may be null. Matcher
        // takes that as groups not wanted, and there are none to write.
        groups.assign(component.group_count, {});
        if (!component_matches(component, inputs[i], groups.data())) return std::nullopt;
        ComponentMatch& out = result.components[i];
        out.input = std::string(inputs[i]);
        // Slots follow the order of the wildcard parts, so walking the parts and counting those
        // that are not fixed text pairs each name with its value.
        std::size_t g = 0;
        for (const Part& part : component.parts)
            if (part.type != PartType::fixed_text)
                out.groups.emplace_back(part.name, std::string(groups[g++]));
    }
    return result;
}

} // namespace

// Answers without collecting groups, so no matched text is copied as it is in exec.
bool UrlPattern::test(const Url& url) const {
    const auto inputs = url_components(url);
    for (std::size_t i = 0; i < pattern_component_count; ++i)
        if (!component_matches(components_[i], inputs[i])) return false;
    return true;
}

std::optional<PatternMatch> UrlPattern::exec(const Url& url) const {
    return match_components(components_, url_components(url));
}

std::optional<PatternMatch> UrlPattern::exec(std::string_view input,
                                             std::optional<std::string_view> base_url) const {
    // Declared outside the branch because the parse below takes a pointer to it.
    std::optional<Url> base;
    if (base_url) {
        base = Url::parse(*base_url);
        // An input or base URL that does not parse gives no match, not an error.
        if (!base) return std::nullopt;
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return exec(*url);
}

// The outer error is for wrong use of the call, and an empty optional for an input that does not
// match or cannot be canonicalized.
std::expected<std::optional<PatternMatch>, PatternError>
UrlPattern::exec(const PatternInit& input, std::optional<std::string_view> base_url) const {
    // A dictionary brings its base URL in its own base_url field, so a second one is refused.
    if (base_url) return invalid("a base URL may not be given with a dictionary");
    PatternInit defaults;
    // Components that an input leaves out count as empty, whereas in a pattern they become
    // wildcards. Since process_init starts from these defaults and does not unset a component,
    // each one has a value when it is read below.
    for (auto& component : defaults.components)
        component = "";
    const auto processed = process_init(input, InitType::url, defaults);
    if (!processed) return std::optional<PatternMatch>(); // an input that fails matches nothing
    std::array<std::string_view, pattern_component_count> inputs;
    // These views point into `processed`, which has to stay alive until match_components has
    // copied what it needs.
    for (std::size_t i = 0; i < pattern_component_count; ++i)
        inputs[i] = *processed->components[i];
    return match_components(components_, inputs);
}

} // namespace vlm::url
