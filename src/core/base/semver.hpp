/*
 * Parses a version text entirely during compilation. parse_semver consumes its view from the
 * front: three numbers with dots between them, then an optional '-' part, then an optional '+'
 * part, and nothing may remain. Every function that checks the text is consteval, so reaching a
 * throw is a compile error and no exception can occur at run time.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlm {

// A semantic version (https://semver.org). Parsed at compile time for the
// package version, so a malformed version text fails the build.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Both views point into the parsed text and own nothing, so that text must outlive the SemVer.
    std::string_view pre;   // pre-release identifiers, without the '-'
    std::string_view build; // build metadata, without the '+'

    std::string to_string() const;
};

namespace detail {

consteval bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
consteval bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Numeric identifiers: digits, no leading zero unless the number is 0.
consteval std::uint64_t parse_number(std::string_view& s) {
    if (s.empty() || !is_digit(s[0])) throw "version: expected a number";
    if (s[0] == '0' && s.size() > 1 && is_digit(s[1])) throw "version: leading zero";
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        // Tested before multiplying, with room for a digit of 9: the largest n let through,
        // 1844674407370955160, becomes at most 18446744073709551609, which still fits 64 bits.
        if (n > (UINT64_MAX - 9) / 10) throw "version: number too large";
        n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    s.remove_prefix(i);
    return n;
}

// Dot-separated identifiers, each non-empty; pre-release numerics have no leading zeros.
consteval void check_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) throw "version: empty identifier list";
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find('.', start);
        std::string_view id = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
        // Also catches a trailing dot: in "rc." the second round starts at the end of the text and
        // finds an empty identifier.
        if (id.empty()) throw "version: empty identifier";
        bool all_digits = true;
        for (char c : id) {
            if (!is_ident_char(c)) throw "version: bad identifier character";
            all_digits = all_digits && is_digit(c);
        }
        if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0')
            throw "version: leading zero in pre-release";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

} // namespace detail

consteval SemVer parse_semver(std::string_view s) {
    SemVer v;
    v.major = detail::parse_number(s);
    if (s.empty() || s[0] != '.') throw "version: expected '.'";
    s.remove_prefix(1);
    v.minor = detail::parse_number(s);
    if (s.empty() || s[0] != '.') throw "version: expected '.'";
    s.remove_prefix(1);
    v.patch = detail::parse_number(s);
    if (!s.empty() && s[0] == '-') {
        // The first '+' ends the pre-release. For "-rc.1+5" it is at index 5, so pre takes 4
        // characters, "rc.1", and "+5" is left for the build step.
        std::size_t plus = s.find('+');
        v.pre = s.substr(1, plus == s.npos ? s.npos : plus - 1);
        detail::check_identifiers(v.pre, true);
        s.remove_prefix(plus == s.npos ? s.size() : plus);
    }
    if (!s.empty() && s[0] == '+') {
        v.build = s.substr(1);
        // Build metadata may have leading zeros, so "+007" passes where "-007" fails.
        detail::check_identifiers(v.build, false);
        s = {};
    }
    if (!s.empty()) throw "version: trailing characters";
    return v;
}

} // namespace vlm
