#pragma once

// Hosts of the WHATWG URL Standard: the host parser and its serializations.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::url {

enum class HostKind : std::uint8_t {
    none,   // the URL has no host (null)
    empty,  // the empty host
    domain, // an ASCII domain
    opaque, // an opaque host of a non-special URL
    ipv4,
    ipv6,
};

// https://url.spec.whatwg.org/#concept-host-parser
// Parses `input` (UTF-8 bytes, possibly ill-formed) and appends the host's serialization to
// `out` (brackets included for IPv6). Returns the kind of host, or nothing on failure, in
// which case `out` may hold partial output that the caller drops. `is_opaque` is true for
// non-special URLs. `input` must not be empty unless `is_opaque`.
[[nodiscard]] std::optional<HostKind> parse_host(std::string_view input, bool is_opaque,
                                                 std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict = false.
// Appends the ASCII form of `domain` (UTF-8, possibly ill-formed) to `out`; false on failure.
[[nodiscard]] bool domain_to_ascii(std::string_view domain, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv4-parser (after the ends-in-a-number check).
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
[[nodiscard]] bool ends_in_a_number(std::string_view input);

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser (the text between the brackets).
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets).
void serialize_ipv6(const Ipv6Address& address, std::string& out);

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

} // namespace vlm::url
