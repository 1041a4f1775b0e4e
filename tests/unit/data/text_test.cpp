/*
 * Checks the functions that clean, validate, count and escape UTF-8 text. The tables pair an input
 * with the exact bytes expected, spelled as hex escapes where the encoding matters. Ill-formed
 * input is not refused: it becomes U+FFFD, and that replacement is counted like any other
 * character.
 */
#include "core/data/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

// Repeats whole pieces, so a multi-byte character can be multiplied without being split.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

TEST(CleanText, DropsControlsAndCutsByCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t max;
        std::string expected;
    };
    // The limit is in code points, not bytes: 250 two-byte letters cut at 200 leave 400 bytes.
    // Controls are dropped before counting, which is why a limit of 2 still reaches "b" past the
    // line breaks. In the DEL row the "c" is added separately, because \x7Fc would be read as one
    // hex escape.
    const Case cases[] = {
        {"plain", "Brake pad", 200, "Brake pad"},
        {"tab and line breaks", "a\tb\nc\r\nd", 200, "abcd"},
        {"NUL and DEL", std::string("a\0b\x7F", 4) + "c", 200, "abc"},
        {"C1 controls U+0080 and U+0085 and U+009F", "x\xC2\x80y\xC2\x85z\xC2\x9F", 200, "xyz"},
        {"U+00A0 is not a control", "a\xC2\xA0z", 200, "a\xC2\xA0z"},
        {"spaces kept, no trimming", "  a  ", 200, "  a  "},
        {"only controls", "\t\n\r\x01\x1F", 120, ""},
        {"cut counts characters", repeat("\xC3\xA9", 250), 200, repeat("\xC3\xA9", 200)},
        {"emoji is one character", repeat("\xF0\x9F\x94\xA7", 5), 3, repeat("\xF0\x9F\x94\xA7", 3)},
        {"controls do not count toward the cut", "\n\na\nb\nc", 2, "ab"},
        {"zero keeps nothing", "abc", 0, ""},
        {"no normalisation: e + combining acute stays two", "e\xCC\x81", 1, "e"},
        // Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence.
        {"lone continuation byte", "a\x80z", 200, "a\xEF\xBF\xBDz"},
        {"truncated 3-byte sequence is one U+FFFD", "a\xE2\x82z", 200, "a\xEF\xBF\xBDz"},
        {"truncated at end", "a\xF0\x9F\x94", 200, "a\xEF\xBF\xBD"},
        {"encoded surrogate: three U+FFFD", "\xED\xA0\x80", 200, repeat("\xEF\xBF\xBD", 3)},
        {"overlong NUL: two U+FFFD", "\xC0\x80", 200, repeat("\xEF\xBF\xBD", 2)},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 200, repeat("\xEF\xBF\xBD", 4)},
        {"U+FFFD counts toward the cut", "\xFF\xFF\xFF", 2, repeat("\xEF\xBF\xBD", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cleaned = clean_text(c.input, c.max);
        EXPECT_EQ(cleaned, c.expected);
        // Holds for the ill-formed rows too, and shows that a cut does not fall inside a
        // character.
        EXPECT_TRUE(is_valid_utf8(cleaned));
    }
}

TEST(Utf8, ValidityAndCounting) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x94\xA7"));
    // An encoded surrogate and an overlong NUL have the bit pattern of UTF-8 sequences, but the
    // standard forbids both.
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
    EXPECT_EQ(count_chars("a\xC3\xA9\xF0\x9F\x94\xA7"), 3u);
    // The two bytes are the start of one unfinished character, so they count once, matching the
    // single U+FFFD they turn into.
    EXPECT_EQ(count_chars("\xE2\x82"), 1u);
    EXPECT_EQ(to_valid_utf8("ok\xE2\x82!"), "ok\xEF\xBF\xBD!");
    EXPECT_EQ(to_valid_utf8("\xC3\xA9"), "\xC3\xA9");
}

TEST(EscapeMarkup, TextAndAttributeValues) {
    struct Case {
        std::string_view in;
        bool quotes;
        std::string_view out;
    };
    // The input is taken as plain text, so an "&" is escaped even where it already begins an
    // entity. Double quotes are replaced only when the flag is set, as an attribute value needs;
    // in running text they stay.
    const Case cases[] = {
        {"plain text", false, "plain text"},
        {"<b>A & B</b>", false, "&lt;b&gt;A &amp; B&lt;/b&gt;"},
        {"&amp; stays text", false, "&amp;amp; stays text"},
        {"say \"hi\"", false, "say \"hi\""},
        {"say \"hi\" <x>", true, "say &quot;hi&quot; &lt;x&gt;"},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_markup(c.in, c.quotes), c.out) << c.in;
}

} // namespace
} // namespace vlm
