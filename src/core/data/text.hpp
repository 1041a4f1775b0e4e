#pragma once

// UTF-8 text helpers. Counts are in characters, meaning Unicode scalar values.
//
// Text that is not valid UTF-8 is decoded the way browsers decode it (WHATWG
// Encoding Standard, UTF-8 decoder): each maximal ill-formed subsequence becomes
// one U+FFFD REPLACEMENT CHARACTER, which counts as one character. Every text these
// functions return is valid UTF-8, so ill-formed input never reaches a file.

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm {

// Drops every control character (U+0000 to U+001F and U+007F to U+009F, tabs and
// line breaks included), then keeps at most `max_chars` of the characters that
// remain, from the start. Nothing else changes: no trimming, no normalisation.
std::string clean_text(std::string_view text, std::size_t max_chars);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The number of characters in `text`, an ill-formed subsequence counting as one.
std::size_t count_chars(std::string_view text);

// `text` shown as text where it is read as markup (HTML, XML, or the markup of a
// notification server): "&", "<" and ">" as entity references, and with
// `quotes` also '"', for an attribute's value.
std::string escape_markup(std::string_view text, bool quotes = false);

} // namespace vlm
