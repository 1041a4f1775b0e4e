/*
 * Fills in and normalises the component strings of a URL or a URL pattern. process_init starts
 * from the defaults, overwrites them with what take_from_base inherits from the parsed base URL,
 * and then overwrites those with the components that init itself gives. For a pattern the given
 * text is kept almost as written, while for other types each given component is canonicalized. The
 * protocol has to be settled before the port and the pathname, because both read it back from the
 * result. The first failure returns an error and drops the partial result.
 */
#include "core/url/pattern_init.hpp"

#include "core/url/canonicalize.hpp"
#include "core/url/pattern_string.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>

namespace vlm::url::pattern {

bool is_special_scheme(std::string_view scheme) {
    return scheme_kind(scheme) != SchemeKind::other;
}

namespace {

// https://urlpattern.spec.whatwg.org/#canon-processing-for-init

std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) return std::string(input);
    // The base URL is literal text, so characters with a meaning in pattern syntax are escaped to
    // match themselves.
    return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    // Only a pattern can go on to the two-character forms: "\/a" and "{/a}?" count as absolute
    // because the slash is merely escaped or grouped.
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

// The components that `init` leaves to its base URL: each one before the first
// that `init` gives (the username and password only for a URL, not a pattern).
void take_from_base(const PatternInit& init, const Url& base, InitType type, PatternInit& result) {
    using C = PatternComponent;
    // Tests presence, not content: a component given as an empty string still stops inheritance.
    auto contains_any = [&](std::initializer_list<C> list) {
        for (C c : list)
            if (init[c]) return true;
        return false;
    };
    if (!init[C::protocol]) result[C::protocol] = process_base_url_string(base.scheme(), type);
    if (type != InitType::pattern &&
        !contains_any({C::protocol, C::hostname, C::port, C::username}))
        result[C::username] = process_base_url_string(base.username(), type);
    // A given username blocks the base password, while a given password does not block the base
    // username.
    if (type != InitType::pattern &&
        !contains_any({C::protocol, C::hostname, C::port, C::username, C::password}))
        result[C::password] = process_base_url_string(base.password(), type);
    if (!contains_any({C::protocol, C::hostname}))
        result[C::hostname] = process_base_url_string(base.hostname(), type);
    if (!contains_any({C::protocol, C::hostname, C::port}))
        result[C::port] = std::string(base.port());
    if (!contains_any({C::protocol, C::hostname, C::port, C::pathname}))
        result[C::pathname] = process_base_url_string(base.pathname(), type);
    // A null query is inherited as an empty string, so it replaces the default instead of leaving
    // it in place.
    if (!contains_any({C::protocol, C::hostname, C::port, C::pathname, C::search}))
        result[C::search] = process_base_url_string(base.query().value_or(""), type);
    if (!contains_any({C::protocol, C::hostname, C::port, C::pathname, C::search, C::hash}))
        result[C::hash] = process_base_url_string(base.fragment().value_or(""), type);
}

} // namespace

std::expected<PatternInit, PatternError> process_init(const PatternInit& init, InitType type,
                                                      const PatternInit& defaults) {
    using C = PatternComponent;
    PatternInit result = defaults;
    // The base URL is used up here, so the result carries none, not even one from the defaults.
    result.base_url.reset();
    std::optional<Url> base_url;
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        if (!base_url) return invalid("invalid base URL \"" + *init.base_url + "\"");
        take_from_base(init, *base_url, type, result);
    }
    // In pattern mode nothing below can fail, so an unparsable base URL is the only error.
    const bool canonicalize = type != InitType::pattern;
    if (init[C::protocol]) {
        std::string_view value = *init[C::protocol];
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
            // Read from the result, not from init, so that a protocol that was inherited or came
            // from the defaults counts too.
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
            // Escaped before joining, since the given pathname is already pattern text and its
            // wildcards must keep their meaning.
            const std::string base_path = process_base_url_string(base_url->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            // Everything after the last slash of the base is replaced: "/a/b" with "c*" gives
            // "/a/c*".
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (canonicalize) {
            const std::string protocol = result[C::protocol].value_or("");
            // An unknown protocol is treated like a special one, so the opaque form is used only
            // for a known, non-special scheme.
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

} // namespace vlm::url::pattern
