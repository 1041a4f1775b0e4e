#pragma once

// Percent-encode sets and the UTF-8 percent-encoder of the WHATWG URL Standard.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::url {

// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
enum class EncodeSet : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

namespace detail {

// One bit per set for each byte, so that finding the next byte to encode is one load and
// one test a byte. Every byte above 0x7E is in every set (a non-ASCII code point is always
// encoded, and so is each byte of its UTF-8 sequence).
inline constexpr std::uint8_t bit(EncodeSet set) {
    return std::uint8_t(1u << unsigned(set));
}

struct EncodeTable {
    std::uint8_t bits[256] = {};
};

inline constexpr EncodeTable make_encode_table() {
    EncodeTable t;
    auto add = [&t](EncodeSet set, std::string_view chars) {
        for (char c : chars)
            t.bits[static_cast<unsigned char>(c)] |= bit(set);
    };
    auto inherit = [&t](EncodeSet set, EncodeSet from) {
        for (auto& b : t.bits)
            if (b & bit(from)) b |= bit(set);
    };
    // "The C0 control percent-encode set are the C0 controls and all code points greater
    // than U+007E (~)."
    for (int c = 0; c < 0x20; ++c)
        t.bits[c] |= bit(EncodeSet::c0_control);
    for (int c = 0x7F; c < 0x100; ++c)
        t.bits[c] |= bit(EncodeSet::c0_control);
    // "The fragment percent-encode set is the C0 control percent-encode set and U+0020
    // SPACE, U+0022 ("), U+003C (<), U+003E (>), and U+0060 (`)."
    inherit(EncodeSet::fragment, EncodeSet::c0_control);
    add(EncodeSet::fragment, " \"<>`");
    // "The query percent-encode set is the C0 control percent-encode set and U+0020 SPACE,
    // U+0022 ("), U+0023 (#), U+003C (<), and U+003E (>)."
    inherit(EncodeSet::query, EncodeSet::c0_control);
    add(EncodeSet::query, " \"#<>");
    // "The special-query percent-encode set is the query percent-encode set and U+0027 (')."
    inherit(EncodeSet::special_query, EncodeSet::query);
    add(EncodeSet::special_query, "'");
    // "The path percent-encode set is the query percent-encode set and U+003F (?),
    // U+005E (^), U+0060 (`), U+007B ({), and U+007D (})."
    inherit(EncodeSet::path, EncodeSet::query);
    add(EncodeSet::path, "?^`{}");
    // "The userinfo percent-encode set is the path percent-encode set and U+002F (/),
    // U+003A (:), U+003B (;), U+003D (=), U+0040 (@), U+005B ([) to U+005E (^), inclusive,
    // and U+007C (|)."
    inherit(EncodeSet::userinfo, EncodeSet::path);
    add(EncodeSet::userinfo, "/:;=@[\\]^|");
    // "The component percent-encode set is the userinfo percent-encode set and U+0024 ($)
    // to U+0026 (&), inclusive, U+002B (+), and U+002C (,)."
    inherit(EncodeSet::component, EncodeSet::userinfo);
    add(EncodeSet::component, "$%&+,");
    // "The application/x-www-form-urlencoded percent-encode set is the component
    // percent-encode set and U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS, inclusive,
    // and U+007E (~)."
    inherit(EncodeSet::form_urlencoded, EncodeSet::component);
    add(EncodeSet::form_urlencoded, "!'()~");
    return t;
}

inline constexpr EncodeTable encode_table = make_encode_table();

} // namespace detail

// Whether the byte `c` (an ASCII code point, or any byte of a non-ASCII one) is in `set`.
constexpr bool in_encode_set(EncodeSet set, unsigned char c) {
    return (detail::encode_table.bits[c] & detail::bit(set)) != 0;
}

// The length of the run at the start of `input` that `set` leaves as it is.
constexpr std::size_t unencoded_prefix_length(std::string_view input, EncodeSet set) {
    const std::uint8_t mask = detail::bit(set);
    std::size_t n = 0;
    while (n < input.size() &&
           !(detail::encode_table.bits[static_cast<unsigned char>(input[n])] & mask))
        ++n;
    return n;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), or 0
// when it does not start with one. Follows the WHATWG Encoding Standard's UTF-8 decoder,
// so an ill-formed sequence is replaced by one U+FFFD per maximal subpart.
// `invalid_length` receives the length of that maximal subpart when 0 is returned.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t& invalid_length);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// Appends `input`, UTF-8 percent-encoded with `set`, to `out`. The input is UTF-8; an
// ill-formed sequence stands for U+FFFD (as a UTF-8 decode would read it) and is written
// as "%EF%BF%BD", so the output is always ASCII.
void percent_encode(std::string& out, std::string_view input, EncodeSet set);

// https://url.spec.whatwg.org/#percent-decode
// Appends the percent-decoding of `input` (bytes) to `out`.
void percent_decode(std::string& out, std::string_view input);

} // namespace vlm::url
