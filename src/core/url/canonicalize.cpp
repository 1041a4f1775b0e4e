#include "core/url/canonicalize.hpp"

#include "core/url/percent_encode.hpp"
#include "core/url/url.hpp"

namespace vlm::url {

namespace {

// https://urlpattern.spec.whatwg.org/#url-pattern-create-a-dummy-url
const Url& dummy_url() {
    // 1. Let dummyInput be "https://dummy.invalid/".
    // 2. Return the result of running the basic URL parser on dummyInput.
    static const Url dummy = *Url::parse("https://dummy.invalid/");
    return dummy;
}

// The dummy URL with its scheme set to `protocol`.
// NOTE: A Url's scheme cannot be replaced, so this parses the dummy URL with that scheme
// instead: the same record but for the scheme, and the port state reads nothing else of it
// but whether the scheme is special and its default port. A protocol that is not a scheme
// (the callers give a canonical protocol or "") stands for a scheme that is not special.
Url dummy_url_with_scheme(std::string_view protocol) {
    auto url = Url::parse(std::string(protocol) + "://dummy.invalid/");
    if (url && url->scheme() == protocol) return std::move(*url);
    return *Url::parse("dummy://dummy.invalid/");
}

// The text of one component of a parse with a state override, or nothing on failure.
std::optional<std::string> component(const std::optional<Url>& parse_result,
                                     std::string_view (Url::*getter)() const noexcept) {
    if (!parse_result) return std::nullopt;
    return std::string(((*parse_result).*getter)());
}

} // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
std::optional<std::string> canonicalize_protocol(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let parseResult be the result of running the basic URL parser given value followed
    //    by "://dummy.invalid/".
    const auto parse_result = Url::parse(std::string(value) + "://dummy.invalid/");
    // 3. If parseResult is failure, then throw a TypeError.
    // 4. Return parseResult's scheme.
    return component(parse_result, &Url::scheme);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
std::string canonicalize_username(std::string_view value) {
    // 1. If value is the empty string, return value.
    // 2.-4. Set the username of a dummy URL to value and return it: that sets it to value
    //    UTF-8 percent-encoded using the userinfo percent-encode set
    //    (https://url.spec.whatwg.org/#set-the-username).
    std::string out;
    percent_encode(out, value, EncodeSet::userinfo);
    return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
std::string canonicalize_password(std::string_view value) {
    // The same, with https://url.spec.whatwg.org/#set-the-password.
    return canonicalize_username(value);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
std::optional<std::string> canonicalize_hostname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    // 3. Let parseResult be the result of running the basic URL parser given value with
    //    dummyURL as url and hostname state as state override.
    const auto parse_result = Url::parse(value, dummy_url(), StateOverride::hostname);
    // 4. If parseResult is failure, then throw a TypeError.
    // 5. Return dummyURL's host, serialized, or empty string if it is null.
    return component(parse_result, &Url::hostname);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    // 1. Let result be the empty string.
    std::string result;
    // 2. For each code point in value: if it is not an ASCII hex digit, U+005B ([), U+005D
    //    (]) or U+003A (:), then throw a TypeError; append it, ASCII lowercased, to result.
    for (char c : value) {
        const bool hex_digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex_digit && c != '[' && c != ']' && c != ':') return std::nullopt;
        result += (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    // 3. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
std::optional<std::string> canonicalize_port(std::string_view port_value,
                                             std::optional<std::string_view> protocol_value) {
    // 1. If portValue is the empty string, return portValue.
    if (port_value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
    const Url dummy = protocol_value ? dummy_url_with_scheme(*protocol_value) : dummy_url();
    // 4. Let parseResult be the result of running basic URL parser given portValue with
    //    dummyURL as url and port state as state override.
    const auto parse_result = Url::parse(port_value, dummy, StateOverride::port);
    // 5. If parseResult is failure, then throw a TypeError.
    // 6. Return dummyURL's port, serialized, or empty string if it is null.
    return component(parse_result, &Url::port);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
std::optional<std::string> canonicalize_pathname(std::string_view value) {
    // 1. If value is the empty string, then return value.
    if (value.empty()) return std::string();
    // 2. Let leading slash be true if the first code point in value is U+002F (/) and
    //    otherwise false.
    const bool leading_slash = value.front() == '/';
    // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
    // 4. Append value to the end of modified value.
    std::string modified_value = leading_slash ? std::string() : std::string("/-");
    modified_value += value;
    // 5. Let dummyURL be the result of creating a dummy URL.
    // 6. Empty dummyURL's path.
    // 7. Run basic URL parser given modified value with dummyURL as url and path start
    //    state as state override.
    const auto parse_result = Url::parse(modified_value, dummy_url(), StateOverride::path_start);
    // 8. Let result be the result of URL path serializing dummyURL.
    // NOTE: The parse fails only where the URL would not fit in 4 GiB.
    auto result = component(parse_result, &Url::pathname);
    // 9. If leading slash is false, then set result to the code point substring from 2 to
    //    the end of the string within result.
    if (result && !leading_slash) result->erase(0, 2);
    // 10. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    // 3. Set dummyURL's path to the empty string.
    // 4. Let parseResult be the result of running URL parsing given value with dummyURL as
    //    url and opaque path state as state override.
    const auto parse_result = Url::parse(value, dummy_url(), StateOverride::opaque_path);
    // 5. If parseResult is failure, then throw a TypeError.
    // 6. Return the result of URL path serializing dummyURL.
    return component(parse_result, &Url::pathname);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
std::optional<std::string> canonicalize_search(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    // 3. Set dummyURL's query to the empty string.
    // 4. Run basic URL parser given value with dummyURL as url and query state as state
    //    override.
    const auto parse_result = Url::parse(value, dummy_url(), StateOverride::query);
    // 5. Return dummyURL's query.
    // NOTE: The parse fails only where the URL would not fit in 4 GiB.
    if (!parse_result) return std::nullopt;
    return std::string(parse_result->query().value_or(""));
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
std::optional<std::string> canonicalize_hash(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    // 3. Set dummyURL's fragment to the empty string.
    // 4. Run basic URL parser given value with dummyURL as url and fragment state as state
    //    override.
    const auto parse_result = Url::parse(value, dummy_url(), StateOverride::fragment);
    // 5. Return dummyURL's fragment.
    // NOTE: The parse fails only where the URL would not fit in 4 GiB.
    if (!parse_result) return std::nullopt;
    return std::string(parse_result->fragment().value_or(""));
}

} // namespace vlm::url
