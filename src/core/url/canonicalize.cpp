#include "core/url/canonicalize.hpp"

#include "core/url/host.hpp"
#include "core/url/percent_encode.hpp"
#include "core/url/url.hpp"

namespace vlm::url {

namespace {

// The basic URL parser removes every ASCII tab or newline from its input first.
std::string without_tabs_or_newlines(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

constexpr bool is_ascii_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> canonicalize_protocol(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 3. Let parseResult be the result of running the basic URL parser given value followed
    //    by "://dummy.test", with dummyURL as url.
    const auto url = Url::parse(std::string(value) + "://dummy.test");
    // 4. If parseResult is failure, then throw a TypeError. 5. Return dummyURL's scheme.
    if (!url) return std::nullopt;
    return std::string(url->scheme());
}

std::string canonicalize_username(std::string_view value) {
    // https://url.spec.whatwg.org/#set-the-username: UTF-8 percent-encode value using the
    // userinfo percent-encode set.
    std::string out;
    percent_encode(out, value, EncodeSet::userinfo);
    return out;
}

std::string canonicalize_password(std::string_view value) {
    return canonicalize_username(value);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) {
    if (value.empty()) return std::string();
    // The basic URL parser in hostname state on a dummy special URL: the host ends at '/',
    // '\\', '?' or '#', and a ':' outside brackets (a port) is a failure.
    const std::string input = without_tabs_or_newlines(value);
    bool inside_brackets = false;
    std::size_t end = 0;
    for (; end < input.size(); ++end) {
        const char c = input[end];
        if (c == ':' && !inside_brackets) return std::nullopt;
        if (c == '/' || c == '\\' || c == '?' || c == '#') break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    // "If url is special and buffer is the empty string, host-missing validation error,
    // return failure."
    if (end == 0) return std::nullopt;
    std::string out;
    if (!parse_host(std::string_view(input).substr(0, end), false, out)) return std::nullopt;
    return out;
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return std::nullopt;
        result += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return result;
}

std::optional<std::string> canonicalize_port(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    // The basic URL parser in port state with a state override: the digits up to the first
    // other code point; none at all is a failure.
    const std::string input = without_tabs_or_newlines(value);
    unsigned port = 0;
    std::size_t digits = 0;
    for (char c : input) {
        if (c < '0' || c > '9') break;
        port = port * 10 + unsigned(c - '0');
        if (port > 0xFFFF) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (default_port(scheme_kind(protocol)) == port) return std::string();
    return std::to_string(port);
}

std::string canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    // 2.-4. Without a leading slash, parse "/-" + value and drop those two code points after.
    const bool leading_slash = value.front() == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += without_tabs_or_newlines(value);
    // The path start state, then the path state, of a URL that is not special, with a state
    // override: only '/' ends a segment ('?' and '#' are path code points here).
    std::string path;
    std::size_t start = 1; // the first code point is the '/' consumed by path start state
    for (std::size_t i = 1; i <= modified.size(); ++i) {
        if (i < modified.size() && modified[i] != '/') continue;
        const std::string_view segment = std::string_view(modified).substr(start, i - start);
        const bool slash = i < modified.size();
        const bool single = segment == "." || equals_ignoring_case(segment, "%2e");
        const bool dot_dot = segment == ".." || equals_ignoring_case(segment, ".%2e") ||
                             equals_ignoring_case(segment, "%2e.") ||
                             equals_ignoring_case(segment, "%2e%2e");
        if (dot_dot) {
            const std::size_t last = path.rfind('/');
            if (last != std::string::npos) path.resize(last);
            if (!slash) path += '/';
        } else if (single) {
            if (!slash) path += '/';
        } else {
            path += '/';
            percent_encode(path, segment, EncodeSet::path);
        }
        start = i + 1;
    }
    if (!leading_slash) path.erase(0, std::min<std::size_t>(2, path.size()));
    return path;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
    std::string out;
    percent_encode(out, without_tabs_or_newlines(value), EncodeSet::c0_control);
    return out;
}

std::string canonicalize_search(std::string_view value) {
    // The query state with a state override, on a URL that is not special.
    std::string out;
    percent_encode(out, without_tabs_or_newlines(value), EncodeSet::query);
    return out;
}

std::string canonicalize_hash(std::string_view value) {
    std::string out;
    percent_encode(out, without_tabs_or_newlines(value), EncodeSet::fragment);
    return out;
}

} // namespace vlm::url
