#include "core/url/host.hpp"

#include "core/url/percent_encode.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstring>

namespace vlm::url {

namespace {

constexpr bool is_ascii_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(unsigned char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr unsigned hex_digit_value(unsigned char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
    return c - 'A' + 10u;
}
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// Values above 2^32 are reported as 2^32 + 1: every caller only needs to know that such a
// number is too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 3. Let R be 10.
    unsigned radix = 10;
    // 4. If input contains at least two code points and the first two code points are
    //    either "0X" or "0x", then: remove the first two code points, set R to 16.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // 5. Otherwise, if input contains at least two code points and the first code
        //    point is U+0030 (0), then: remove the first code point, set R to 8.
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty()) return 0;
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the mathematical integer value that is represented by input in
    //    radix-R notation.
    constexpr std::uint64_t too_large = (std::uint64_t{1} << 32) + 1;
    std::uint64_t output = 0;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_digit_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        if (output < too_large) output = output * radix + digit;
        if (output > too_large) output = too_large;
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<HostKind> parse_opaque_host(std::string_view input, std::string& out) {
    // 1. If input contains a forbidden host code point, then return failure.
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    // 2.-3. (validation errors only)
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
    //    percent-encode set.
    percent_encode(out, input, EncodeSet::c0_control);
    return input.empty() ? HostKind::empty : HostKind::opaque;
}

// The UTS #46 processor with the options that domain to ASCII names, built once; an
// ICU IDNA instance is immutable and may be shared between threads.
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode error = U_ZERO_ERROR;
        // Transitional_Processing false, CheckBidi true, CheckJoiners true,
        // UseSTD3ASCIIRules false. ICU always checks hyphens and DNS lengths; those
        // errors are masked below (CheckHyphens and VerifyDnsLength are false).
        const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                 UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
        UIDNA* idna = uidna_openUTS46(options, &error);
        return U_SUCCESS(error) ? idna : nullptr;
    }();
    return instance;
}

constexpr uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Whether UTS #46 processing would only lower-case `domain`: it is ASCII and no label
// starts with "xn--" (a note of the standard allows this shortcut).
bool is_plain_ascii_domain(std::string_view domain) {
    bool label_start = true;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) return false;
        if (label_start && i + 4 <= domain.size() && ascii_lower(domain[i]) == 'x' &&
            ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-')
            return false;
        label_start = c == '.';
    }
    return true;
}

// What steps 4 to 8 of the host parser do with each byte of a domain, for the common case:
// leave it (ASCII that is neither a forbidden domain code point nor '%'), or lower-case it;
// any other byte leaves the domain to the whole algorithm. A hyphen is marked as it may
// start an "xn--" label.
enum DomainByte : std::uint8_t { plain = 0, upper = 1, hyphen = 2, not_plain = 4 };

constexpr std::array<std::uint8_t, 256> domain_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= 0x80 || is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            table[c] = not_plain;
        else if (c >= 'A' && c <= 'Z')
            table[c] = upper;
        else if (c == '-')
            table[c] = hyphen;
    }
    return table;
}();

// Steps 4 to 8 of the host parser for an input of such bytes in which no label starts
// with "xn--" and whose last label does not start with a digit: percent-decoding and
// UTF-8 decoding leave it as it is, domain to ASCII only lower-cases it (see
// is_plain_ascii_domain), and it does not end in a number (a number starts with a digit),
// so the host is the input in lower case. Appends that and returns true; returns false,
// with `out` as it was, for any other input.
bool parse_ascii_domain(std::string_view input, std::string& out) {
    // The classes of all bytes, eight at a time as far as that goes.
    const auto* const bytes = reinterpret_cast<const unsigned char*>(input.data());
    std::uint8_t seen = plain;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8)
        seen |= static_cast<std::uint8_t>(domain_bytes[bytes[i]] | domain_bytes[bytes[i + 1]] |
                                          domain_bytes[bytes[i + 2]] | domain_bytes[bytes[i + 3]] |
                                          domain_bytes[bytes[i + 4]] | domain_bytes[bytes[i + 5]] |
                                          domain_bytes[bytes[i + 6]] | domain_bytes[bytes[i + 7]]);
    for (; i < input.size(); ++i)
        seen |= domain_bytes[bytes[i]];
    if (seen & not_plain) return false;
    // The last label, after dropping one trailing dot as the ends-in-a-number checker does.
    std::string_view last = input.ends_with('.') ? input.substr(0, input.size() - 1) : input;
    last = last.substr(last.rfind('.') + 1);
    if (last.empty() || is_ascii_digit(static_cast<unsigned char>(last[0]))) return false;
    if ((seen & hyphen) && !is_plain_ascii_domain(input)) return false;
    const std::size_t start = out.size();
    out.append(input);
    if (seen & upper)
        for (std::size_t at = start; at < out.size(); ++at)
            out[at] = ascii_lower(out[at]);
    return true;
}

bool idna_to_ascii(std::string_view domain, std::string& out) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > 0x7FFFFFFF) return false;
    const auto length = static_cast<int32_t>(domain.size());
    std::string result(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t written =
            uidna_nameToASCII_UTF8(idna, domain.data(), length, result.data(),
                                   static_cast<int32_t>(result.size()), &info, &error);
        if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            result.assign(static_cast<std::size_t>(written) + 1, '\0');
            continue;
        }
        if (U_FAILURE(error) || (info.errors & ~ignored_idna_errors) != 0) return false;
        out.append(result.data(), static_cast<std::size_t>(written));
        return true;
    }
    return false;
}

} // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
    const std::size_t start = out.size();
    // 1. Let result be the result of running Unicode ToASCII with domain_name set to domain,
    //    CheckHyphens set to false, CheckBidi set to true, CheckJoiners set to true,
    //    UseSTD3ASCIIRules set to false, Transitional_Processing set to false,
    //    VerifyDnsLength set to false, and IgnoreInvalidPunycode set to false.
    if (is_plain_ascii_domain(domain)) {
        for (char c : domain)
            out += ascii_lower(c);
    } else if (!idna_to_ascii(domain, out)) {
        // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
        out.resize(start);
        return false;
    }
    // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point
    //    validation error, return failure.
    bool ok = out.size() > start;
    for (std::size_t i = start; ok && i < out.size(); ++i)
        ok = !is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]));
    if (!ok) out.resize(start);
    return ok;
}

bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string, then: if parts's size is 1, return
    //    false; remove the last item from parts.
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) return false;
    }
    // 3. Let last be the last item in parts.
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last)
            all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (all_digits) return true;
    }
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string: validation error; if parts's size
    //    is greater than 1, then remove the last item from parts.
    if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
    // 3. If parts's size is greater than 4, validation error, return failure.
    // 4.-5. Parse each part as an IPv4 number; a failure fails the whole.
    std::uint64_t numbers[4] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part = input.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return std::nullopt;
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return std::nullopt;
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
    //    then return failure.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return std::nullopt;
    // 9.-12. ipv4 = last item, plus each earlier n × 256^(3 − counter).
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t counter = 0; counter + 1 < count; ++counter)
        ipv4 += numbers[counter] << (8 * (3 - counter));
    return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    Ipv6Address address{};
    // 2. Let pieceIndex be 0. 3. Let compress be null. 4. Let pointer be a pointer for input.
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto c_at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // 5. If c is U+003A (:), then: if remaining does not start with U+003A (:), failure;
    //    increase pointer by 2; increase pieceIndex by 1 and then set compress to pieceIndex.
    if (c_at(pointer) == ':') {
        if (c_at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    // 6. While c is not the EOF code point:
    while (c_at(pointer) != -1) {
        // 1. If pieceIndex is 8, validation error, return failure.
        if (piece_index == 8) return std::nullopt;
        // 2. If c is U+003A (:), then: if compress is non-null, failure; increase pointer
        //    and pieceIndex by 1, set compress to pieceIndex, and then continue.
        if (c_at(pointer) == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        // 3. Let value and length be 0.
        unsigned value = 0;
        std::size_t length = 0;
        // 4. While length is less than 4 and c is an ASCII hex digit, set value to
        //    value × 0x10 + c interpreted as hexadecimal number, and increase pointer and
        //    length by 1.
        while (length < 4 && c_at(pointer) != -1 &&
               is_ascii_hex_digit(static_cast<unsigned char>(c_at(pointer)))) {
            value = value * 0x10 + hex_digit_value(static_cast<unsigned char>(c_at(pointer)));
            ++pointer;
            ++length;
        }
        // 5. If c is U+002E (.), then:
        if (c_at(pointer) == '.') {
            // 1. If length is 0, failure. 2. Decrease pointer by length.
            if (length == 0) return std::nullopt;
            pointer -= length;
            // 3. If pieceIndex is greater than 6, failure.
            if (piece_index > 6) return std::nullopt;
            // 4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 5. While c is not the EOF code point:
            while (c_at(pointer) != -1) {
                // 1. Let ipv4Piece be null.
                int ipv4_piece = -1;
                // 2. If numbersSeen is greater than 0: if c is a U+002E (.) and numbersSeen
                //    is less than 4, increase pointer by 1; otherwise failure.
                if (numbers_seen > 0) {
                    if (c_at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                // 3. If c is not an ASCII digit, failure.
                if (c_at(pointer) == -1 ||
                    !is_ascii_digit(static_cast<unsigned char>(c_at(pointer))))
                    return std::nullopt;
                // 4. While c is an ASCII digit: ...
                while (c_at(pointer) != -1 &&
                       is_ascii_digit(static_cast<unsigned char>(c_at(pointer)))) {
                    const int number = c_at(pointer) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt; // a leading zero
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                // 6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // 6. If numbersSeen is not 4, failure. 7. Break.
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code
        //    point, failure.
        if (c_at(pointer) == ':') {
            ++pointer;
            if (c_at(pointer) == -1) return std::nullopt;
        } else if (c_at(pointer) != -1) {
            // 7. Otherwise, if c is not the EOF code point, failure.
            return std::nullopt;
        }
        // 8. Set address[pieceIndex] to value. 9. Increase pieceIndex by 1.
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. If compress is non-null: move the pieces after it to the end.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, failure.
        return std::nullopt;
    }
    return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    char text[16];
    std::size_t n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100) text[n++] = char('0' + octet / 100);
        if (octet >= 10) text[n++] = char('0' + octet / 10 % 10);
        text[n++] = char('0' + octet % 10);
        if (shift != 0) text[n++] = '.';
    }
    out.append(text, n);
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
    // 2. Let compress be an index to the first IPv6 piece in the first longest sequences of
    //    address's IPv6 pieces that are 0. If there is no sequence of address's IPv6 pieces
    //    that are 0 that is longer than 1, then set compress to null.
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    // 3.-4. Serialize each piece in lower-case hexadecimal, writing "::" for the compressed
    //    run.
    constexpr char hex_lower[] = "0123456789abcdef";
    bool ignore0 = false;
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        if (ignore0 && address[piece_index] == 0) continue;
        ignore0 = false;
        if (compress == piece_index) {
            out += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out += hex_lower[digit];
                started = true;
            }
        }
        if (piece_index != 7) out += ':';
    }
}

std::optional<HostKind> parse_host(std::string_view input, bool is_opaque, std::string& out) {
    // 1. If input starts with U+005B ([), then: if input does not end with U+005D (]),
    //    failure; return the result of IPv6 parsing input with its leading U+005B ([) and
    //    trailing U+005D (]) removed.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        out += '[';
        serialize_ipv6(*address, out);
        out += ']';
        return HostKind::ipv6;
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) return parse_opaque_host(input, out);
    // 3. Assert: input is not the empty string.
    if (input.empty()) return std::nullopt;
    // NOTE: Steps 4 to 8 in one pass for the common host, as parse_ascii_domain says.
    if (parse_ascii_domain(input, out)) return HostKind::domain;
    // 4. Let domain be the result of running UTF-8 decode without BOM on the
    //    percent-decoding of input. (The decoding happens inside domain to ASCII, which
    //    takes UTF-8 and rejects ill-formed sequences, as the U+FFFD they decode to is
    //    disallowed there.)
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        percent_decode(decoded, input);
        domain = decoded;
    }
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    const std::size_t start = out.size();
    if (!domain_to_ascii(domain, out)) return std::nullopt;
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    const std::string_view ascii_domain(out.data() + start, out.size() - start);
    if (ends_in_a_number(ascii_domain)) {
        const auto address = parse_ipv4(ascii_domain);
        out.resize(start);
        if (!address) return std::nullopt;
        serialize_ipv4(*address, out);
        return HostKind::ipv4;
    }
    // 8. Return asciiDomain.
    return HostKind::domain;
}

} // namespace vlm::url
