#include "core/url/constructor_string.hpp"

#include "core/url/canonicalize.hpp"
#include "core/url/pattern_match.hpp"
#include "core/url/pattern_string.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::url::pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parsing

class ConstructorStringParser {
  public:
    explicit ConstructorStringParser(std::string_view input) : input_(input) {}

    std::expected<PatternInit, PatternError> parse();

  private:
    // The standard's states of the constructor string parser: one for each
    // component, numbered as the components are, and three that are none.
    enum class State : std::uint8_t {
        protocol = std::to_underlying(PatternComponent::protocol),
        username = std::to_underlying(PatternComponent::username),
        password = std::to_underlying(PatternComponent::password),
        hostname = std::to_underlying(PatternComponent::hostname),
        port = std::to_underlying(PatternComponent::port),
        pathname = std::to_underlying(PatternComponent::pathname),
        search = std::to_underlying(PatternComponent::search),
        hash = std::to_underlying(PatternComponent::hash),
        // These three must stay at or above pattern_component_count, because component_of() takes
        // a lower number for a component.
        init,
        authority,
        done,
    };

    static std::optional<PatternComponent> component_of(State s) {
        if (std::to_underlying(s) >= pattern_component_count) return std::nullopt;
        return static_cast<PatternComponent>(s);
    }

    // An index past the end gives the last token again, so looking two tokens ahead needs no
    // bounds check. The list must not be empty.
    const Token& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }
    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        // The type counts as well as the text: a name or a regexp group whose value happens to
        // equal a delimiter does not end a component.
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
        if (is_char("?")) return true;
        if (tokens_[token_index_].value != "?") return false;
        if (token_index_ == 0) return true;
        const TokenType previous = safe_token(token_index_ - 1).type;
        return previous != TokenType::name && previous != TokenType::close &&
               previous != TokenType::asterisk;
    }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }
    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_component_string() const {
        const std::size_t start = safe_token(component_start_).index;
        // The current token is the delimiter, and its start is the end of the text, so the
        // delimiter is left out.
        const std::size_t end = tokens_[token_index_].index;
        return std::string(input_.substr(start, end - start));
    }
    void change_state(State new_state, std::size_t skip);
    void rewind() {
        token_index_ = component_start_;
        // The main loop adds the increment after each step; zero makes it read the token at
        // component_start_ next instead of skipping it.
        token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }
    std::expected<void, PatternError> compute_protocol_matches_special_scheme();
    std::expected<void, PatternError> step();
    void leave_host_or_port();
    void leave_pathname();

    bool has(PatternComponent c) const { return result_[c].has_value(); }

    // A view, so the caller's text must outlive the parser. The result holds copies.
    std::string_view input_;
    std::vector<Token> tokens_;
    PatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    int hostname_ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
    using C = PatternComponent;
    // Has to run before the indexes move below. The states init and authority store nothing, as
    // their text is not yet assigned to a component.
    if (const auto c = component_of(state_)) result_[*c] = make_component_string();
    // Components skipped between two written ones get a default; those after the last written one
    // stay unset. Leaving init is exempt, so the relative pattern "?a" sets the search and says
    // nothing about protocol, hostname or pathname.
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
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
}

std::expected<void, PatternError>
ConstructorStringParser::compute_protocol_matches_special_scheme() {
    // Called while the current token is the ":" and before change_state() moves component_start_,
    // so this is the protocol's text alone.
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
        token_increment_ = 1;
        // Tested before the groups, so an unclosed "{" cannot carry the loop past the end token.
        if (tokens_[token_index_].type == TokenType::end) {
            if (state_ == State::init) {
                // No protocol terminator: a relative pattern.
                rewind();
                // Looks at the first token again, after the rewind. Empty input takes the last
                // branch and ends with the pathname "" and no hostname.
                if (is_char("#"))
                    change_state(State::hash, 1);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else
                    change_state(State::pathname, 0);
                token_index_ += token_increment_;
                continue;
            }
            if (state_ == State::authority) {
                // No "@": no username or password.
                rewind_and_set_state(State::hostname);
                token_index_ += token_increment_;
                continue;
            }
            change_state(State::done, 0);
            break;
        }
        // Delimiters inside "{...}" belong to the component's text, so tokens are passed over
        // until the group closes. The closing token itself goes on to step(), where it matches no
        // delimiter.
        if (tokens_[token_index_].type == TokenType::open) {
            ++group_depth_;
            token_index_ += token_increment_;
            continue;
        }
        if (group_depth_ > 0) {
            if (tokens_[token_index_].type == TokenType::close) {
                --group_depth_;
            } else {
                token_index_ += token_increment_;
                continue;
            }
        }
        if (auto stepped = step(); !stepped) return std::unexpected(std::move(stepped.error()));
        token_index_ += token_increment_;
    }
    // A hostname without a port means the default port.
    if (has(PatternComponent::hostname) && !has(PatternComponent::port))
        result_[PatternComponent::port] = "";
    return result_;
}

// What ends the hostname or the port: the pathname, the search or the hash.
void ConstructorStringParser::leave_host_or_port() {
    // The "/" is part of the pathname, hence a skip of 0. The "?" and "#" belong to neither side
    // and are skipped.
    if (is_char("/"))
        change_state(State::pathname, 0);
    else
        leave_pathname();
}

// What ends the pathname: the search or the hash.
void ConstructorStringParser::leave_pathname() {
    if (is_search_prefix())
        change_state(State::search, 1);
    else if (is_char("#"))
        change_state(State::hash, 1);
}

// One token in the current state: what ends the component being read, and where
// the parser goes next.
std::expected<void, PatternError> ConstructorStringParser::step() {
    switch (state_) {
    case State::init:
        // The first ":" outside a group shows that there is a protocol. The rewind lets the
        // protocol state read it from the start and meet the same ":" again.
        if (is_char(":")) rewind_and_set_state(State::protocol);
        break;
    case State::protocol:
        if (is_char(":")) {
            if (auto r = compute_protocol_matches_special_scheme(); !r) return r;
            // With "//" after the ":" all three characters are skipped and an authority follows.
            // Without the slashes only the ":" is skipped, and a special scheme still gets an
            // authority while other protocols go straight to the pathname.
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
    case State::hostname:
        if (is_char("["))
            ++hostname_ipv6_bracket_depth_;
        else if (is_char("]"))
            --hostname_ipv6_bracket_depth_;
        else if (is_char(":") && hostname_ipv6_bracket_depth_ == 0)
            change_state(State::port, 1);
        else
            leave_host_or_port();
        break;
    case State::port:
        leave_host_or_port();
        break;
    case State::pathname:
        leave_pathname();
        break;
    case State::search:
        // A further "?" is ordinary search text here.
        if (is_char("#")) change_state(State::hash, 1);
        break;
    // Nothing ends the hash but the end token, where parse() changes to done and so stores the
    // text.
    case State::hash:
    case State::done:
        break;
    }
    return {};
}

} // namespace

// A parser serves a single parse, since parse() does not reset its indexes, state or result; each
// call therefore makes its own.
std::expected<PatternInit, PatternError> parse_constructor_string(std::string_view input) {
    return ConstructorStringParser(input).parse();
}

} // namespace vlm::url::pattern
