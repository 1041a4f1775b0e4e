// The bridge's message: the document URL, the command name and the arguments,
// split at the first two line feeds whatever the page wrote after them; what no
// command takes refused unread.

#include "core/commands/message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::InvokeMessageReader;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

std::string error_of(const std::expected<vlm::InvokeMessage, std::string>& read) {
    return read ? "read" : read.error();
}

TEST(InvokeMessage, SplitsAtTheFirstTwoLineFeeds) {
    struct Case {
        std::string text, url, command, args;
    };
    const Case cases[] = {
        {"https://store.velmora.example/workspace\n\"app_version\"\n{}",
         "https://store.velmora.example/workspace", "app_version", "{}"},
        // The name is JSON: escapes are decoded, and a line feed in it is written as \n.
        {"velmora://localhost/index.html\n\"a\\nb\\u00e9\"\n{\"title\":\"x\\ny\"}",
         "velmora://localhost/index.html", "a\nb\xc3\xa9", "{\"title\":\"x\\ny\"}"},
        // The arguments are passed on untouched, line feeds and bad JSON alike.
        {"u\n\"notify\"\n{\"t\":\n1}\nrest", "u", "notify", "{\"t\":\n1}\nrest"},
        {"u\n\"notify\"\n", "u", "notify", ""},
        {"\n\"x\"\n{}", "", "x", "{}"},
    };
    InvokeMessageReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = reader.read(c.text);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->document_url, c.url);
        EXPECT_EQ(m->command, c.command);
        EXPECT_EQ(m->args_json, c.args);
    }
}

TEST(InvokeMessage, RefusesWhatIsNotAMessage) {
    InvokeMessageReader reader;
    for (std::string_view text : {
             "", "no line feed", "u\n\"app_version\"",      // no second line feed
             "u\napp_version\n{}", "u\n\"unterminated\n{}", // not a JSON string
             "u\n\"a\" \"b\"\n{}", "u\n[\"app_version\"]\n{}", "u\n7\n{}", "u\n\n{}", "u\n \t\n{}",
             "u\n\"\xff\"\n{}", // not UTF-8
         })
        EXPECT_EQ(error_of(reader.read(text)), "malformed invoke request") << text;
    // A lone UTF-16 half, as JSON.stringify writes it, is said back with the name.
    EXPECT_EQ(error_of(reader.read("u\n\"app_\\ud800version\"\n{}")),
              R"(command name "app_\ud800version" holds a lone surrogate (\ud800))");
}

// What no command can take is refused before anything is parsed or copied: the
// whole message past its limit, a name past the longest a command's can be
// written (said back cut, as an unknown command), whatever follows.
TEST(InvokeMessage, RefusesUnreadWhatNoCommandTakes) {
    InvokeMessageReader reader;
    const std::string limit = "invoke request larger than 4194304 bytes";
    EXPECT_EQ(vlm::oversized_invoke_message(), limit);
    std::string text = "u\n\"app_version\"\n{\"pad\":\"";
    text.append(vlm::max_invoke_message_bytes - text.size() - 2, 'x').append("\"}");
    ASSERT_EQ(text.size(), vlm::max_invoke_message_bytes);
    EXPECT_EQ(error_of(reader.read(text)), "read") << "the limit itself is taken";
    text.insert(text.size() - 2, "x");
    EXPECT_EQ(error_of(reader.read(text)), limit);
    EXPECT_EQ(error_of(reader.read(std::string(50'000'000, '\n'))), limit);

    const std::string ellipsis = "\u2026";
    struct Case {
        std::string name, error;
    };
    const std::string every_escaped = "\"" + repeat("\\u0061", 15) + "\""; // 92 bytes, 15 letters
    const Case cases[] = {
        // Longer than any name could be: said back as written, at most 200 bytes of it.
        {"\"" + std::string(3'000'000, 'n') + "\"",
         std::string(200, 'n') + ellipsis + ": unknown command"},
        {"\"" + std::string(93, 'n') + "\"", std::string(93, 'n') + ": unknown command"},
        {"\"" + repeat("\\ud800", 40) + "\"",
         repeat("\\ud800", 33) + "\\u" + ellipsis + ": unknown command"},
        {"\"" + repeat("\xc3\xa9", 150), repeat("\xc3\xa9", 100) + ellipsis + ": unknown command"},
        {std::string(200, '7'), "malformed invoke request"},
        // Up to that length, the name is read: decoded, and refused by what it holds.
        {every_escaped, "read"},
        {"  \"app_version\"\t", "read"},
        {"\"" + repeat("\\ud800", 15) + "\"",
         "command name \"" + repeat("\\ud800", 15) + "\" holds a lone surrogate (\\ud800)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 100));
        EXPECT_EQ(error_of(reader.read("u\n" + c.name + "\n{}")), c.error);
    }
}

TEST(InvokeMessage, AReaderReadsOneMessageAfterAnother) {
    InvokeMessageReader reader;
    const std::string long_name = "\"" + repeat("\\u006e", 15) + "\"";
    ASSERT_TRUE(reader.read("u\n" + long_name + "\n{}").has_value());
    ASSERT_FALSE(reader.read("u\nbad\n{}").has_value());
    const std::string text = "v\n\"scanner_mode\"\n{}";
    auto m = reader.read(text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->command, "scanner_mode");
    EXPECT_EQ(m->document_url, "v");
}

} // namespace
