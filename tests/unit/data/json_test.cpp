/*
 * Feeds JSON texts to a Document and compares the values and errors that come back, then checks
 * the text that Writer and the append functions produce. Parsing gives a Value or an Error. A
 * Value is read through typed getters that can fail in turn, and an Error carries a path and a
 * reason that text() joins. Values are read while their Document, or the one it was moved into, is
 * alive. The exact wording of errors is part of what is checked, so rewording a message means
 * changing the tables here. One test joins both halves by parsing what append_string wrote.
 */
#include "core/data/json.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vlm::json {
namespace {

TEST(JsonParse, WhiteSpaceAroundAndNothingAfter) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The NUL row gives its length, 3, because a string built from the bare literal would end at
    // the NUL and leave the valid text "{}". White space alone counts as no document, just like
    // the empty text.
    const Case cases[] = {
        {" \t\r\n{}\n\n ", true},
        {"true", true},
        {"{} x", false},
        {"{}{}", false},
        {"{},", false},
        {"\f{}", false}, // form feed is not JSON white space
        {std::string("{}\0", 3), false},
        {"", false},
        {"   ", false},
        {"[1,]", false},
        {"\"\xFF\"", false}, // ill-formed UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        auto value = doc.parse(c.text);
        EXPECT_EQ(value.has_value(), c.ok) << (value ? "" : value.error().text());
        // The reason is read only when the parse failed as expected. A wrong success has already
        // been reported above, and there is no error to read then.
        if (!c.ok && !value) {
            EXPECT_TRUE(value.error().reason.starts_with("not valid JSON"));
        }
    }
}

// What the reader cannot hold fails the whole text, but the error says where.
TEST(JsonParse, LoneSurrogatesAndNumbersBeyondRangeAreLocated) {
    struct Case {
        std::string text;
        std::string error; // "" when the text reads
    };
    // Longer than the 200 characters an error quotes. The expected message therefore ends its
    // quotation in an ellipsis before it reaches the surrogate, which then shows only in the
    // parentheses.
    const std::string long_text(300, 'x');
    const Case cases[] = {
        {R"("\ud800")", R"("\ud800" holds a lone surrogate (\ud800))"},
        {R"({"a":[1,{"b":"x\uDC00y"}]})", R"(a[1].b: "x\uDC00y" holds a lone surrogate (\udc00))"},
        {R"(["\ud83d\udce6", "\ud83d"])", R"([1]: "\ud83d" holds a lone surrogate (\ud83d))"},
        {R"(["\ud83d\u0041"])", R"([0]: "\ud83d\u0041" holds a lone surrogate (\ud83d))"},
        {R"({"k\udfff":1})", R"(member name "k\udfff" holds a lone surrogate (\udfff))"},
        {"[\"" + long_text + R"(\ud800"])",
         "[0]: \"" + long_text.substr(0, 200) + "\u2026\" holds a lone surrogate (\\ud800)"},
        {R"({"n":18446744073709551616})", "n: out of range"},
        {R"({"n":-9223372036854775809})", "n: out of range"},
        {R"({"n":[0,1e400]})", "n[1]: out of range"},
        {R"({"n":-123.5e307})", "n: out of range"},
        {R"([1e-400, 0.0000000000000000000000000000001e-300])", ""}, // read as zero
        {R"([18446744073709551615, -9223372036854775808, 1.7976931348623157e308])", ""},
        {R"("\ud83d\udce6")", ""},
        // Faulty in another way first: the parser's own message.
        {R"([x, "\ud800"])", "not valid JSON"},
        {R"(["\ud800)", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        auto value = doc.parse(c.text);
        if (c.error.empty()) {
            // GoogleTest evaluates the streamed message only when the check fails, so error() is
            // not called on a successful result.
            EXPECT_TRUE(value) << value.error().text();
            continue;
        }
        // Must stop the test here, since the next line reads the error.
        ASSERT_FALSE(value);
        // Only the start is compared, because the rows that expect "not valid JSON" leave out the
        // detail that follows it.
        EXPECT_TRUE(value.error().text().starts_with(c.error)) << value.error().text();
    }
}

// The reasons are the program's own, whichever version of the parser reads the
// text (they differ in their words, their codes for a big integer, and whether
// they skip a byte-order mark); the same for a text and for a file.
TEST(JsonParse, ReasonsDoNotFollowTheParsersVersion) {
    // Shared by rows with quite different faults: an unclosed object, a trailing comma and a
    // misplaced byte-order mark all give this one message.
    const std::string structure = "not valid JSON: The JSON document has an improper structure: "
                                  "missing or superfluous commas, braces, missing keys, etc.";
    struct Case {
        std::string text;
        std::string error;
    };
    // Rows without the "not valid JSON" prefix are well-formed JSON whose number cannot be held. A
    // number at the top level has no path, so its message is the bare reason, while the one inside
    // an object is preceded by "n: ".
    const Case cases[] = {
        {"{", structure},
        {"[1,]", structure},
        // A byte-order mark is not white space, at the start as anywhere else.
        {"\xEF\xBB\xBF{\"scanner\":true}", structure},
        {"\xEF\xBB\xBF", structure},
        {" \xEF\xBB\xBF{}", structure},
        {"", "not valid JSON: Empty: no JSON found"},
        {"\"\xFF\"", "not valid JSON: The input is not valid UTF-8"},
        {"[tru]", "not valid JSON: Problem while parsing an atom starting with the letter 't'"},
        {"[01]", "not valid JSON: Problem while parsing a number"},
        {R"("\x")", "not valid JSON: Problem while parsing a string"},
        {"123456789012345678901234567890", "out of range"},
        {R"({"n":-18446744073709551616})", "n: out of range"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        auto value = doc.parse(c.text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().text(), c.error);
        // The expected kind follows from the expected text: with the prefix it is a syntax error,
        // without it a content error, as for "n: out of range".
        EXPECT_EQ(value.error().kind, c.error.starts_with("not valid JSON") ? Error::Kind::syntax
                                                                            : Error::Kind::content);
        // The same bytes go through a file. The row's parse result is not used after this, so the
        // Document can be reused for loading.
        test::write_text(dir / "file.json", c.text);
        auto loaded = doc.load(dir / "file.json");
        ASSERT_FALSE(loaded);
        // Loading does not tell syntax from content by kind. Both arrive as invalid, and only the
        // text shows which it was.
        EXPECT_EQ(loaded.error().kind, LoadError::Kind::invalid);
        EXPECT_EQ(loaded.error().text, c.error);
    }
    // Inside a string, U+FEFF is a character like any other.
    Document doc;
    // The mark stands between the quotes, so it is part of the string's value and has to come back
    // as the same three bytes.
    auto inside = doc.parse("[\"\xEF\xBB\xBF\"]");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*(*inside->get_array()->begin()).get_string(), "\xEF\xBB\xBF");
}

TEST(JsonValue, IntegersAreExact) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> int64;
        const char* reason; // when not an int64
    };
    // What counts is how the number is spelled, not only its value: 1.0 and 1e2 are whole numbers
    // but are refused as integers, while -0 reads as 0. Numbers from 9223372036854775808 to
    // 18446744073709551615 do parse, since they fit 64 unsigned bits, and fail only when asked for
    // as int64.
    const Case cases[] = {
        {"0", 0, nullptr},
        {"-0", 0, nullptr},
        {"100000000", 100000000, nullptr},
        {"9223372036854775807", INT64_MAX, nullptr},
        {"-9223372036854775808", INT64_MIN, nullptr},
        {"9223372036854775808", std::nullopt, "out of range"},
        {"18446744073709551615", std::nullopt, "out of range"},
        {"1.0", std::nullopt, "expected an integer"},
        {"-0.0", std::nullopt, "expected an integer"},
        {"1e2", std::nullopt, "expected an integer"},
        {"1.5", std::nullopt, "expected an integer"},
        {"\"1\"", std::nullopt, "expected an integer"},
        {"null", std::nullopt, "expected an integer"},
        {"true", std::nullopt, "expected an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        auto value = doc.parse(c.text);
        // Each text here is valid JSON, so a refusal has to come from the getter and not from the
        // parser.
        ASSERT_TRUE(value);
        auto n = value->get_int64();
        // Tests whether the optional holds a number, so the rows expecting 0 take this branch too.
        if (c.int64) {
            ASSERT_TRUE(n) << n.error().text();
            EXPECT_EQ(*n, *c.int64);
        } else {
            ASSERT_FALSE(n);
            EXPECT_EQ(n.error().reason, c.reason);
        }
    }
}

TEST(JsonValue, NarrowIntegerRanges) {
    Document doc;
    // Both helpers dereference the parse result unchecked, so they may be given only texts that
    // parse. They return the getter's result, which lets a caller look at either the number or the
    // error.
    auto check_u32 = [&](const char* text) { return doc.parse(text)->get_uint32(); };
    auto check_i32 = [&](const char* text) { return doc.parse(text)->get_int32(); };
    EXPECT_EQ(*check_u32("4294967295"), 4294967295u);
    EXPECT_EQ(check_u32("4294967296").error().reason, "out of range");
    // A negative number is an integer of the wrong range, not of the wrong type, so the reason
    // differs from the one for 1.5.
    EXPECT_EQ(check_u32("-1").error().reason, "out of range");
    EXPECT_EQ(*check_i32("-2147483648"), INT32_MIN);
    EXPECT_EQ(check_i32("2147483648").error().reason, "out of range");
    EXPECT_EQ(*doc.parse("18446744073709551615")->get_uint64(), UINT64_MAX);
    EXPECT_EQ(doc.parse("-1")->get_uint64().error().reason, "out of range");
}

TEST(JsonValue, KindsAndTypeErrors) {
    Document doc;
    // One element for each kind. 1 and 1.5 differ in kind, integer against number.
    auto v = doc.parse(R"([null,true,1,1.5,"s",[],{}])");
    ASSERT_TRUE(v);
    auto array = v->get_array();
    ASSERT_TRUE(array);
    const Kind expected[] = {Kind::null,   Kind::boolean, Kind::integer, Kind::number,
                             Kind::string, Kind::array,   Kind::object};
    std::size_t i = 0;
    for (Value element : *array)
        EXPECT_EQ(element.kind(), expected[i++]);
    // Shows that the loop visited all seven elements; without this, an iteration that ended early
    // would pass unnoticed.
    EXPECT_EQ(i, 7u);
    EXPECT_EQ(array->size(), 7u);
    // A getter of the wrong type returns an error and leaves the value usable, so v can be asked
    // again and again.
    EXPECT_EQ(v->get_object().error().reason, "expected an object");
    EXPECT_EQ(v->get_string().error().reason, "expected a string");
    EXPECT_EQ(v->get_bool().error().reason, "expected a boolean");
    EXPECT_EQ(doc.parse("{}")->get_array().error().reason, "expected an array");
}

TEST(JsonObject, FindReportsMissingDuplicateAndSkipsUnknown) {
    Document doc;
    // "\u0061" is "a": a duplicate however it is spelled. Unknown "z" given twice is skipped.
    auto v = doc.parse(R"({"a":1,"z":[{"deep":1}],"b":"x","\u0061":2,"z":null})");
    ASSERT_TRUE(v);
    auto object = v->get_object();
    ASSERT_TRUE(object);
    // The template argument is the number of names, and the fields come back in the order asked
    // for, not in the order of the text.
    auto [a, b, c] = object->find<3>({"a", "b", "c"});
    EXPECT_EQ(a.state(), Field::State::duplicate);
    // A duplicate gives neither 1 nor 2: its getter fails, so a caller who skips state() still
    // learns of it.
    EXPECT_EQ(a.get_int64().error().text(), "a: given twice");
    ASSERT_TRUE(b.present());
    EXPECT_EQ(*b.get_string(), "x");
    // The field adds its own name to the error, so callers need not call in_member themselves.
    EXPECT_EQ(b.get_int64().error().text(), "b: expected an integer");
    EXPECT_EQ(c.state(), Field::State::absent);
    EXPECT_EQ(c.get_string().error().text(), "c: missing");

    // Iteration, unlike find, hides nothing: a, z, b, the second a and the second z make five.
    std::size_t members = 0;
    for (Member m : *object) {
        (void)m;
        ++members;
    }
    EXPECT_EQ(members, 5u);
}

TEST(JsonObject, NullableInteger) {
    Document doc;
    auto object = doc.parse(R"({"p":null,"q":5,"r":"5","s":1.5,"t":1,"t":2})")->get_object();
    // The object's "t" is given twice, but that does not disturb this lookup because "t" is not
    // among the names asked for.
    auto f = object->find<5>({"p", "q", "r", "s", "u"});
    // The result is an optional inside a result. The star removes the outer layer, so nullopt here
    // means a successful read of null. An absent member reads the same way, while a wrong type or
    // a duplicate is an error.
    EXPECT_EQ(*f[0].get_nullable_int64(), std::nullopt);
    EXPECT_EQ(*f[1].get_nullable_int64(), 5);
    EXPECT_EQ(f[2].get_nullable_int64().error().text(), "r: expected an integer or null");
    EXPECT_EQ(f[3].get_nullable_int64().error().text(), "s: expected an integer or null");
    EXPECT_EQ(*f[4].get_nullable_int64(), std::nullopt); // absent
    auto dup = object->find<1>({"t"});
    EXPECT_EQ(dup[0].get_nullable_int64().error().text(), "t: given twice");
}

TEST(JsonError, PathsCompose) {
    // Steps are added from the inside out, each in front of the path so far: sku, then [0].sku,
    // then variants[0].sku, and at last [2].variants[0].sku. A dot separates a member name from
    // what stands before it, but an index follows directly.
    Error e = Error{{}, "expected a string"}.in_member("sku").in_element(0).in_member("variants");
    e = std::move(e).in_element(2);
    EXPECT_EQ(e.text(), "[2].variants[0].sku: expected a string");
    // With an empty path, text() leaves out the colon as well.
    EXPECT_EQ((Error{{}, "missing"}.text()), "missing");
}

TEST(JsonDocument, ValuesSurviveAMove) {
    Document doc;
    auto v = doc.parse(R"({"k":"value"})");
    ASSERT_TRUE(v);
    // The value was taken from doc before the move and is read after it, so it must not depend on
    // the address of the Document object. The new owner has to outlive that read.
    Document moved = std::move(doc);
    auto [k] = v->get_object()->find<1>({"k"});
    EXPECT_EQ(*k.get_string(), "value");
}

TEST(JsonWriter, EscapesExactlyTheRequiredCharacters) {
    std::string out;
    // The length 11 covers the characters up to DEL, and the NUL is added separately. Slash, DEL,
    // the line separator U+2028 and the HTML characters are expected to pass through unescaped.
    append_string(out, std::string("\"\\/\b\f\n\r\t\x01\x1F\x7F", 11) + std::string(1, '\0') +
                           "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x94\xA7<>&'");
    EXPECT_EQ(out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\\u0000"
                   "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x94\xA7<>&'\"");

    out.clear();
    append_string(out, "ab\xE2\x82"); // ill-formed input never reaches the output
    EXPECT_EQ(out, "\"ab\xEF\xBF\xBD\"");
}

TEST(JsonWriter, EveryAsciiByteAtEveryOffset) {
    // Against a plain byte-by-byte escaper, across the 8-byte fast path's edges.
    auto reference = [](std::string_view text) {
        // Handles ASCII only: it copies bytes from 0x80 up without checking them, whereas
        // append_string replaces ill-formed input.
        std::string out = "\"";
        for (char ch : text) {
            // Plain char may be signed. Without the cast, a byte from 0x80 up would be negative
            // and would pass the test for control characters below.
            const auto c = static_cast<unsigned char>(ch);
            const char* shorts = nullptr;
            switch (c) {
            case '"':
                shorts = "\\\"";
                break;
            case '\\':
                shorts = "\\\\";
                break;
            case '\b':
                shorts = "\\b";
                break;
            case '\f':
                shorts = "\\f";
                break;
            case '\n':
                shorts = "\\n";
                break;
            case '\r':
                shorts = "\\r";
                break;
            case '\t':
                shorts = "\\t";
                break;
            default:
                break;
            }
            if (shorts != nullptr) {
                out += shorts;
            } else if (c < 0x20) {
                // The escape takes six characters and a terminating NUL, seven bytes in all.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out.push_back(ch);
            }
        }
        return out + "\"";
    };
    for (int c = 0; c < 0x80; ++c) {
        // Seventeen bytes make two full blocks of 8 and one byte left over, so the tested byte
        // visits each place in a block and the tail.
        for (std::size_t at = 0; at < 17; ++at) {
            std::string text(17, 'a');
            text[at] = static_cast<char>(c);
            // Adding 9 modulo 17 puts the quote in a different block from the tested byte: at 0
            // gives 9, at 7 gives 16 and at 8 gives 0. Both places therefore need handling in one
            // run.
            text[(at + 9) % 17] = '"';
            std::string out;
            append_string(out, text);
            ASSERT_EQ(out, reference(text)) << "byte " << c << " at " << at;
        }
    }
}

TEST(JsonWriter, WhatIsWrittenReadsBackUnchanged) {
    // Long enough to take the 8-byte fast path, with escapes at every offset.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // Runs through the ASCII range twice and then some, so NUL, the other controls, the quote
        // and the backslash all occur.
        text.push_back(static_cast<char>(i % 0x80));
        // Three bytes of one character after every seventh step shift what follows against the
        // 8-byte blocks and mix non-ASCII text with the escapes.
        if (i % 7 == 0) text.append("\xE6\x97\xA5");
    }
    std::string out;
    append_string(out, text);
    Document doc;
    auto v = doc.parse(out);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v->get_string(), text);
}

TEST(JsonWriter, CompactAndPretty) {
    // Both styles are built by the same calls, so they can differ only in layout. Inside an
    // object, key() comes before each value or nested begin; in an array, values follow one
    // another and the writer sets the commas. take() comes after the outermost end_object().
    auto build = [](Writer::Style style) {
        Writer w(style);
        w.begin_object();
        w.key("main").begin_object();
        w.key("width").integer(1280).key("maximized").boolean(false);
        w.key("none").null().key("list").begin_array().unsigned_integer(1).string("x").end_array();
        w.key("empty").begin_object().end_object();
        w.key("empty_list").begin_array().end_array();
        w.end_object();
        w.end_object();
        return w.take();
    };
    EXPECT_EQ(build(Writer::Style::compact),
              R"({"main":{"width":1280,"maximized":false,"none":null,"list":[1,"x"],)"
              R"("empty":{},"empty_list":[]}})");
    // Pretty output indents by two spaces, keeps empty objects and arrays on one line, and ends
    // without a line break.
    EXPECT_EQ(build(Writer::Style::pretty), "{\n"
                                            "  \"main\": {\n"
                                            "    \"width\": 1280,\n"
                                            "    \"maximized\": false,\n"
                                            "    \"none\": null,\n"
                                            "    \"list\": [\n"
                                            "      1,\n"
                                            "      \"x\"\n"
                                            "    ],\n"
                                            "    \"empty\": {},\n"
                                            "    \"empty_list\": []\n"
                                            "  }\n"
                                            "}");
    std::string n;
    // The magnitude of INT64_MIN does not fit an int64, so negating the number before printing its
    // digits would overflow.
    append_integer(n, INT64_MIN);
    EXPECT_EQ(n, "-9223372036854775808");
}

} // namespace
} // namespace vlm::json
