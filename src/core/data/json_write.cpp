#include "core/data/json.hpp"

#include "core/data/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

namespace vlm::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Bytes that need an escape: the quotation mark, the backslash and U+0000..U+001F.
constexpr std::array<bool, 256> needs_escape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// For the 8 bytes of `word` (little-endian), a mask whose lowest set bit is the
// high bit of the first byte below 0x20 or equal to '"' or '\\'; zero when there is
// none. (Bit tricks from "Bit Twiddling Hacks": haszero / hasless. Bits above the
// lowest may be false positives; only the lowest is used.)
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
inline std::uint64_t escape_mask(std::uint64_t word) {
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t has_quote = (quote - ones) & ~quote & highs;
    const std::uint64_t has_backslash = (backslash - ones) & ~backslash & highs;
    return below_space | has_quote | has_backslash;
}

// JSON's two-character escapes, by the character escaped; 0 where a character
// has none and is written \u00XX.
constexpr auto short_escapes = [] {
    std::array<char, 0x60> table{};
    for (auto [c, e] : {std::pair{'"', '"'},
                        {'\\', '\\'},
                        {'\b', 'b'},
                        {'\f', 'f'},
                        {'\n', 'n'},
                        {'\r', 'r'},
                        {'\t', 't'}})
        table[static_cast<unsigned char>(c)] = e;
    return table;
}();

char* put_escape(char* w, unsigned char c) {
    w[0] = '\\';
    if (c < short_escapes.size() && short_escapes[c]) {
        w[1] = short_escapes[c];
        return w + 2;
    }
    w[1] = 'u';
    w[2] = '0';
    w[3] = '0';
    w[4] = hex_digits[c >> 4];
    w[5] = hex_digits[c & 0xF];
    return w + 6;
}

// Escapes valid UTF-8 (copied through as it stands). Writes straight into the
// string's buffer: one escape takes at most 6 bytes.
void append_escaped_valid(std::string& out, std::string_view text) {
    const std::size_t old_size = out.size();
    const std::size_t bound = old_size + text.size() * 6;
    if (bound > out.capacity()) out.reserve(std::max(bound, 2 * out.capacity()));
    out.resize_and_overwrite(bound, [&](char* buffer, std::size_t) {
        char* w = buffer + old_size;
        const char* p = text.data();
        const char* const end = p + text.size();
        // Eight bytes at a time: copy them all, then keep those before the first
        // byte that needs an escape, write its escape and go on after it. (`w`
        // has room: the bound allows 6 bytes for each input byte.)
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::memcpy(w, p, 8);
            const std::uint64_t mask = escape_mask(word);
            if (mask == 0) {
                p += 8;
                w += 8;
                continue;
            }
            const auto first = static_cast<std::size_t>(std::countr_zero(mask) >> 3);
            p += first;
            w += first;
            w = put_escape(w, static_cast<unsigned char>(*p));
            ++p;
        }
        for (; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (needs_escape[c]) {
                w = put_escape(w, c);
            } else {
                *w++ = *p;
            }
        }
        return static_cast<std::size_t>(w - buffer);
    });
}

// ASCII is valid UTF-8; checking for it first spares short strings the cost of
// the full validator's setup.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    return (high & highs) == 0;
}

} // namespace

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    if (is_ascii(text) || is_valid_utf8(text)) {
        append_escaped_valid(out, text);
    } else {
        append_escaped_valid(out, to_valid_utf8(text));
    }
    out.push_back('"');
}

void append_valid_string(std::string& out, std::string_view valid_utf8) {
    out.push_back('"');
    append_escaped_valid(out, valid_utf8);
    out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return; // the top-level value
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
    if (style_ == Style::pretty) newline_indent();
}

Writer& Writer::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    has_items_.push_back(false);
    return *this;
}

Writer& Writer::close(char bracket) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (style_ == Style::pretty && had_items) newline_indent();
    out_.push_back(bracket);
    return *this;
}

Writer& Writer::key(std::string_view name) {
    before_value();
    append_string(out_, name);
    out_.append(style_ == Style::pretty ? ": " : ":");
    after_key_ = true;
    return *this;
}

Writer& Writer::literal(std::string_view text) {
    before_value();
    out_.append(text);
    return *this;
}

} // namespace vlm::json
