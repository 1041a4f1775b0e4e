/*
 * Appends percent-encoded or percent-decoded text to a caller's string, leaving what it already
 * holds. Encoding alternates between copying a run the set leaves alone and handling the character
 * that stopped it: an ASCII byte is escaped directly, while anything higher first passes the UTF-8
 * check, which gives either a length to escape or a number of bad bytes to replace. Decoding works
 * on bytes alone and never checks that the result is UTF-8.
 */
#include "core/url/percent_encode.hpp"

namespace vlm::url {

namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";

void append_encoded_byte(std::string& out, unsigned char b) {
    const char encoded[3] = {'%', hex_upper[b >> 4], hex_upper[b & 0xF]};
    out.append(encoded, 3);
}

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Reads bytes[0] unconditionally, so `bytes` must not be empty.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t& invalid_length) {
    // https://encoding.spec.whatwg.org/#utf-8-decoder
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    invalid_length = 1;
    if (b0 < 0x80) return 1;
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        // The second byte has a narrower range after some leads: E0 and F0 would otherwise admit
        // overlong forms, ED surrogates, and F4 values above U+10FFFF.
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
        needed = 2;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
        needed = 3;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (i >= bytes.size()) return 0;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < lower || b > upper) return 0;
        lower = 0x80;
        upper = 0xBF;
        // Counts only accepted bytes: for E2 82 41 it is 2 when 41 fails, so the 'A' is read again
        // as its own character.
        invalid_length = i + 1;
    }
    return needed + 1;
}

void percent_encode(std::string& out, std::string_view input, EncodeSet set) {
    std::size_t i = 0;
    while (i < input.size()) {
        // Copy the run of bytes that need no encoding in one go.
        const std::size_t run = unencoded_prefix_length(input.substr(i), set);
        out.append(input.data() + i, run);
        i += run;
        if (i == input.size()) break;
        const auto b = static_cast<unsigned char>(input[i]);
        if (b < 0x80) {
            append_encoded_byte(out, b);
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t len = utf8_sequence_length(input.substr(i), invalid);
        if (len == 0) {
            out += "%EF%BF%BD";
            // `invalid` is at least 1, so the loop always advances.
            i += invalid;
            continue;
        }
        for (std::size_t k = 0; k < len; ++k)
            append_encoded_byte(out, static_cast<unsigned char>(input[i + k]));
        i += len;
    }
}

void percent_decode(std::string& out, std::string_view input) {
    // "For each byte byte in input: if byte is not 0x25 (%), append byte; otherwise, if
    // byte is 0x25 (%) and the next two bytes are not both ASCII hex digits, append byte;
    // otherwise append the byte they represent and skip them."
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            const int hi = hex_value(input[i + 1]);
            const int lo = hex_value(input[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // The loop's ++i skips the third byte. Decoded output is not rescanned, so "%2541"
                // gives "%41".
                i += 2;
                continue;
            }
        }
        out += input[i];
    }
}

} // namespace vlm::url
