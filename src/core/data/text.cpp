/*
 * Turns arbitrary bytes into well-formed UTF-8, cuts and counts text in characters, and escapes
 * markup. The loops that may meet ill-formed input handle bytes below 0x80 inline and pass the
 * rest to decode_one, whose length advances the index, so one broken sequence yields one
 * replacement and decoding resumes right after it. Whole-text validation is left to simdjson. No
 * state is kept between calls.
 */
#include "core/data/text.hpp"

#include <simdjson.h>

namespace vlm {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// When valid is false, scalar is 0xFFFD and length covers only the rejected bytes, at least one,
// so a caller that adds length always moves forward.
struct Decoded {
    char32_t scalar;
    std::size_t length; // bytes consumed
    bool valid;
};

// One step of the WHATWG UTF-8 decoder: a scalar value, or the maximal ill-formed
// subsequence at `p` (at least one byte). `n` >= 1.
Decoded decode_one(const unsigned char* p, std::size_t n) {
    const unsigned lead = p[0];
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed = 0;
    // Range allowed for the next continuation byte. Some lead bytes narrow it, for the first
    // continuation byte only.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) lower = 0xA0; // overlong
        if (lead == 0xED) upper = 0x9F; // surrogates
        needed = 2;
        scalar = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) lower = 0x90; // overlong
        if (lead == 0xF4) upper = 0x8F; // beyond U+10FFFF
        needed = 3;
        scalar = lead & 0x07u;
    } else {
        // A stray continuation byte, 0xC0, 0xC1 or 0xF5 to 0xFF can't start a character, so it is
        // consumed alone.
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (i >= n) return {0xFFFD, i, false};
        const unsigned byte = p[i];
        // The offending byte is not consumed: E2 82 41 gives length 2, and the 41 is then decoded
        // afresh as "A".
        if (byte < lower || byte > upper) return {0xFFFD, i, false};
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        scalar = (scalar << 6) | (byte & 0x3Fu);
    }
    return {scalar, needed + 1, true};
}

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

namespace {

// Whether `text` may hold a control character: a byte below 0x20, DEL, or the
// lead byte 0xC2 of U+0080..U+009F (which also leads U+00A0..U+00BF).
bool may_hold_controls(std::string_view text) {
    // A false alarm, such as 0xC2 leading U+00A9, only sends clean_text down its slower path.
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F || b == 0xC2) return true;
    }
    return false;
}

} // namespace

std::string clean_text(std::string_view text, std::size_t max_chars) {
    // Common case: well-formed text without controls only needs the cut, at the
    // first byte of the character after the last one kept.
    if (!may_hold_controls(text) && is_valid_utf8(text)) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            if (chars == max_chars) return std::string(text.substr(0, i));
            ++chars;
        }
        return std::string(text);
    }
    std::string out;
    // An estimate only: a lone bad byte becomes three, so the result can outgrow text.size().
    out.reserve(text.size() < max_chars * 4 ? text.size() : max_chars * 4);
    const unsigned char* p = bytes(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t kept = 0;
    // Dropped controls leave kept alone, so they don't use up max_chars.
    while (i < n && kept < max_chars) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b >= 0x20 && b != 0x7F) {
                out.push_back(static_cast<char>(b));
                ++kept;
            }
            ++i;
            continue;
        }
        const Decoded d = decode_one(p + i, n - i);
        if (!d.valid) {
            out.append(replacement);
            ++kept;
        } else if (d.scalar > 0x9F) { // U+0080..U+009F are C1 controls
            out.append(text.substr(i, d.length));
            ++kept;
        }
        i += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    const unsigned char* p = bytes(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        const Decoded d = decode_one(p + i, n - i);
        if (d.valid) {
            out.append(text.substr(i, d.length));
        } else {
            out.append(replacement);
        }
        i += d.length;
    }
    return out;
}

std::size_t count_chars(std::string_view text) {
    const unsigned char* p = bytes(text);
    const std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < n) {
        // Advances exactly as to_valid_utf8 does, so the count equals the number of characters in
        // that function's result.
        i += p[i] < 0x80 ? 1 : decode_one(p + i, n - i).length;
        ++count;
    }
    return count;
}

std::string escape_markup(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte can't split a character, since all bytes of a multi-byte sequence are
    // 0x80 or above and match no case.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += quotes ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace vlm
