/*
 * Compiles a URL pattern, given as one string or as a dictionary of components, into the
 * per-component matchers a UrlPattern holds. The string form is screened for unsupported syntax,
 * cut into a dictionary and passed to the dictionary form, which does the rest. There the gaps are
 * filled with wildcards and each component is compiled with a callback that canonicalizes its
 * text. The protocol has to be compiled before the pathname, whose rules depend on it. The first
 * failure ends the work and is returned as a PatternError, so the caller gets no half-built
 * pattern.
 */
#include "core/url/url_pattern.hpp"

#include "core/url/canonicalize.hpp"
#include "core/url/constructor_string.hpp"
#include "core/url/pattern_init.hpp"
#include "core/url/pattern_match.hpp"
#include "core/url/pattern_string.hpp"

namespace vlm::url {

using namespace pattern;

namespace {

// Indexed by the value of PatternComponent, so the order here must stay that of the enum.
constexpr std::string_view component_names[pattern_component_count] = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// Adapts a canonicalizer that can refuse its input: an empty optional becomes an error that quotes
// the text, so "search" as `what` and x as input give: invalid search "x". The lambda keeps `what`
// as a view, so its characters must outlive the callback, as the string literals passed below do.
EncodingCallback callback(std::optional<std::string> (*canon)(std::string_view),
                          std::string_view what) {
    return [canon, what](std::string_view v) -> std::expected<std::string, PatternError> {
        auto c = canon(v);
        if (!c) return invalid("invalid " + std::string(what) + " \"" + std::string(v) + "\"");
        return std::move(*c);
    };
}

// For canonicalizers that return a plain string and so have no refusal to report; username and
// password use it.
EncodingCallback callback(std::string (*canon)(std::string_view)) {
    return [canon](std::string_view v) -> std::expected<std::string, PatternError> {
        return canon(v);
    };
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
    // Keeps the reads of input[1] below in range; a lone "[" therefore does not count as IPv6.
    if (input.size() < 2) return false;
    return input[0] == '[' || (input[0] == '{' && input[1] == '[') ||
           (input[0] == '\\' && input[1] == '[');
}

} // namespace

std::expected<UrlPattern, PatternError>
UrlPattern::compile(std::string_view constructor_string, std::optional<std::string_view> base_url,
                    PatternOptions options) {
    if (options.ignore_case) return unsupported("the ignoreCase option is not supported");
    if (const auto why = unsupported_pattern_syntax(constructor_string))
        return unsupported(std::string(*why));
    auto init = parse_constructor_string(constructor_string);
    if (!init) return std::unexpected(std::move(init.error()));
    if (!base_url && !(*init)[PatternComponent::protocol])
        return invalid("a relative pattern needs a base URL");
    if (base_url) init->base_url = std::string(*base_url);
    return compile(*init, options);
}

std::expected<UrlPattern, PatternError> UrlPattern::compile(const PatternInit& init,
                                                            PatternOptions options) {
    using C = PatternComponent;
    // Repeated from the string form because callers can also enter here directly.
    if (options.ignore_case) return unsupported("the ignoreCase option is not supported");
    auto processed = process_init(init, InitType::pattern, PatternInit{});
    if (!processed) return std::unexpected(std::move(processed.error()));
    // A component still unset after processing matches anything. From here on every optional holds
    // a value, which the unchecked dereferences below rely on.
    for (auto& component : processed->components)
        if (!component) component = "*";
    const std::string& protocol = *(*processed)[C::protocol];
    // Drops a port that is the scheme's default, comparing it as text: "https" with "443" becomes
    // an empty port. A protocol pattern such as "*" is no special scheme itself, so its port stays
    // as written.
    if (is_special_scheme(protocol)) {
        const auto port = default_port(scheme_kind(protocol));
        if (port && *(*processed)[C::port] == std::to_string(*port)) (*processed)[C::port] = "";
    }

    UrlPattern pattern;
    // Stores a compiled component in its slot, or puts the component's name before the error
    // message, as in "port: ...", so that the caller can tell which one failed.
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
    // Chosen from the raw pattern text before compiling, since the two canonicalizers accept
    // different input: "[::1]" takes the IPv6 one, "example.com" the other.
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
    // Reads the compiled protocol, so it must come after that slot is set above; before that it
    // would look at an empty Component.
    const bool special =
        protocol_component_matches_special_scheme(pattern.components_[std::size_t(C::protocol)]);
    // A pattern whose protocol can match a special scheme gets the path canonicalizer and
    // pathname_options; otherwise the pathname is treated as opaque text with the default options.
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

} // namespace vlm::url
