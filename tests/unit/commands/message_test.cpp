// The bridge's message: the document URL, the command name and the arguments,
// split at the first two line feeds whatever the page wrote after them.

#include "core/commands/message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::InvokeMessageReader;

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
             "u\n\"a\" \"b\"\n{}", "u\n[\"app_version\"]\n{}", "u\n7\n{}", "u\n\n{}",
             "u\n\"\xff\"\n{}", // not UTF-8
         })
        EXPECT_EQ(error_of(reader.read(text)), "malformed invoke request") << text;
    // A lone UTF-16 half, as JSON.stringify writes it, is said back with the name.
    EXPECT_EQ(error_of(reader.read("u\n\"app_\\ud800version\"\n{}")),
              R"(command name "app_\ud800version" holds a lone surrogate (\ud800))");
}

TEST(InvokeMessage, AReaderReadsOneMessageAfterAnother) {
    InvokeMessageReader reader;
    const std::string long_name = "\"" + std::string(5000, 'n') + "\"";
    ASSERT_TRUE(reader.read("u\n" + long_name + "\n{}").has_value());
    ASSERT_FALSE(reader.read("u\nbad\n{}").has_value());
    const std::string text = "v\n\"scanner_mode\"\n{}";
    auto m = reader.read(text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->command, "scanner_mode");
    EXPECT_EQ(m->document_url, "v");
}

} // namespace
