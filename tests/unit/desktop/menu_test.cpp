/*
 * Checks the menu as plain data, without a desktop shell. build_menu returns a tree that can be
 * compared as a whole, so order, ids, labels and shortcuts are pinned together. The developer
 * record runs from JSON text through parse_developer to the About data and the Help entry. The
 * accelerator tests fix the one shortcut syntax that is understood, and the rows of go_table are
 * checked against the same parser.
 */
#include "core/desktop/menu.hpp"

#include "core/base/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vlm {
namespace {

// A fixed record, so the expected labels do not depend on the brand file. The parser cases that
// succeed must yield this same record.
const Developer ana{"Ana Ruiz", "Desktop engineer", "https://ana.example/work"};

TEST(Menu, BuildsTheTreeInOrder) {
    using enum StandardItem;
    // Taken from the function itself, so this test only shows that the About entry carries it; the
    // fields are checked in the AboutMetadata test.
    const AboutMetadata about = about_metadata(ana);
    // Builds the complete expected menu. The argument ends up only in the scanner entry's check
    // mark, so the two comparisons below also prove that nothing else depends on it.
    auto expected = [&](bool checked) {
        return MenuBar{{
            {"Velmora",
             {AboutItem{"About Velmora", about}, separator, services, separator, hide, hide_others,
              show_all, separator, quit}},
            {"File",
             {MenuItem{"reload", "Reload", "CmdOrCtrl+R"},
              MenuItem{"offline", "Saved catalog", "CmdOrCtrl+Shift+O"}}},
            {"Edit", {undo, redo, separator, cut, copy, paste, select_all}},
            {"Go",
             {MenuItem{"go-workspace", "Workspace", "CmdOrCtrl+1"},
              MenuItem{"go-scan", "Scan a part", "CmdOrCtrl+2"},
              MenuItem{"go-requests", "Ask for parts", "CmdOrCtrl+3"},
              MenuItem{"go-cart", "Cart", "CmdOrCtrl+4"},
              MenuItem{"go-orders", "Orders", "CmdOrCtrl+5"},
              MenuItem{"go-search", "Search the catalog", "CmdOrCtrl+F"}}},
            {"Scanner",
             {CheckMenuItem{"scanner", "Barcode scanner mode", "CmdOrCtrl+Shift+S", checked}}},
            {"Help",
             {MenuItem{"help-scanner", "Using a barcode scanner", ""},
              MenuItem{"help-developer", "Desktop engineer: Ana Ruiz", ""}}},
        }};
    };
    EXPECT_EQ(build_menu(false, ana), expected(false));
    EXPECT_EQ(build_menu(true, ana), expected(true));
}

TEST(Menu, GoTableRows) {
    const std::vector<std::pair<std::string_view, std::string_view>> paths = {
        {"go-workspace", "/workspace"},         {"go-scan", "/workspace/scan"},
        {"go-requests", "/workspace/requests"}, {"go-cart", "/cart"},
        {"go-orders", "/account/orders"},       {"go-search", "/search"}};
    // Must stop the test on a mismatch, because the loop indexes go_table by the length of the
    // expected list.
    ASSERT_EQ(go_table.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(go_table[i].id, paths[i].first);
        EXPECT_EQ(go_table[i].path, paths[i].second);
        // An accelerator that does not parse means no shortcut, so a slip in the table would
        // otherwise go unnoticed.
        EXPECT_TRUE(parse_accelerator(go_table[i].accelerator)) << go_table[i].accelerator;
    }
}

TEST(Menu, AboutMetadata) {
    AboutMetadata m = about_metadata(ana);
    EXPECT_EQ(m.name, "Velmora");
    EXPECT_EQ(m.version, config::version_text);
    // The name comes first with the title in brackets, while the credits below put the title
    // first.
    EXPECT_EQ(m.authors, std::vector<std::string>{"Ana Ruiz (Desktop engineer)"});
    EXPECT_EQ(m.website, config::SITE);
    EXPECT_EQ(m.website_label, build::site_host);
    EXPECT_EQ(m.credits, "Desktop engineer: Ana Ruiz \u2014 https://ana.example/work");
    // The wording of these two is left open; they only have to be present.
    EXPECT_FALSE(m.comments.empty());
    EXPECT_FALSE(m.copyright.empty());
}

TEST(Developer, ParsesByTheRecordRules) {
    struct Case {
        std::string name, text;
        bool ok;
    };
    // Holds the members without their braces, so a case can put text before, after or around them.
    const std::string good =
        R"("name":"Ana Ruiz","title":"Desktop engineer","portfolio":"https://ana.example/work")";
    // Unknown members may appear, even doubled, and any order will do, but the three known ones
    // must each appear once as a string. Only white space may surround the object. The last case
    // fails because its closing brace is left out.
    const std::vector<Case> cases = {
        {"plain", "{" + good + "}", true},
        {"white space around", " \r\n\t{" + good + "}\n\n ", true},
        {"other keys of any kind, even doubled",
         R"({"x":[1,{"y":null}],)" + good + R"(,"x":false,"n":1.5})", true},
        {"members in another order",
         R"({"portfolio":"https://ana.example/work","title":"Desktop engineer","name":"Ana Ruiz"})",
         true},
        {"missing name", R"({"title":"t","portfolio":"p"})", false},
        {"name twice", "{" + good + R"(,"name":"Other"})", false},
        {"title a number", R"({"name":"n","title":3,"portfolio":"p"})", false},
        {"portfolio null", R"({"name":"n","title":"t","portfolio":null})", false},
        {"text after the object", "{" + good + "} {}", false},
        {"comma after the object", "{" + good + "},", false},
        {"array", "[{" + good + "}]", false},
        {"bare string", R"("Ana Ruiz")", false},
        {"empty", "", false},
        {"not JSON", "{" + good, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = parse_developer(c.text);
        // error() may be read only when there is no value, hence the condition in the message.
        ASSERT_EQ(d.has_value(), c.ok) << (d ? "" : d.error());
        if (d) {
            EXPECT_EQ(*d, ana);
        }
    }
    // Names are compared exactly.
    auto upper = parse_developer(R"({"Name":"n","title":"t","portfolio":"p"})");
    ASSERT_FALSE(upper);
    // "Name" is passed over as an unknown member, so the error reports the lower-case one as
    // missing.
    EXPECT_EQ(upper.error(), "name: missing");
}

TEST(Developer, CompiledInRecordIsTheBrandFile) {
    // Reads the file from the source tree when the test runs. If it cannot be opened, the text
    // stays empty, parsing fails and the assertion below stops the test.
    std::ifstream in(VLM_SOURCE_DIR "/packages/ui/brand/developer.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto from_file = parse_developer(text.str());
    ASSERT_TRUE(from_file) << from_file.error();
    Developer d = load_developer();
    // Fails when the compiled-in record no longer matches the file, for example after an edit
    // without a rebuild.
    EXPECT_EQ(d, *from_file);
    EXPECT_FALSE(d.name.empty());
    EXPECT_FALSE(d.title.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(d.portfolio.rfind("https://", 0), 0u) << d.portfolio;
}

TEST(DeveloperDeathTest, BadDocumentStopsWithTheFileName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The record lacks its title and portfolio. The process must end, and its error output must
    // name the file to correct.
    EXPECT_DEATH(load_developer_from(R"({"name":"n"})"), "packages/ui/brand/developer.json");
}

TEST(Accelerator, ParsesTheShellSyntax) {
    struct Case {
        std::string_view text;
        std::optional<Accelerator> out;
    };
    const std::uint8_t ctrl = modifier_ctrl, shift = modifier_shift;
    // The | operator yields an int, which the braces of Accelerator would refuse to narrow, so the
    // result is cast back.
    const auto both = static_cast<std::uint8_t>(ctrl | shift);
    // A shortcut is any of the two modifiers, each at most once and in either order, followed by
    // one key. The key is written as a capital letter or a digit and comes out in lower case:
    // "CmdOrCtrl+R" gives "r", while "CmdOrCtrl+r" is refused. The case with "\xC3\x89" is a
    // single character but two bytes, and is refused too.
    const std::vector<Case> cases = {
        {"CmdOrCtrl+R", Accelerator{ctrl, "r"}},
        {"CmdOrCtrl+Shift+O", Accelerator{both, "o"}},
        {"Shift+CmdOrCtrl+S", Accelerator{both, "s"}},
        {"CmdOrCtrl+1", Accelerator{ctrl, "1"}},
        {"Shift+9", Accelerator{shift, "9"}},
        {"F", Accelerator{0, "f"}},
        // Not understood: no shortcut.
        {"", std::nullopt},
        {"CmdOrCtrl", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"+R", std::nullopt},
        {"CmdOrCtrl++", std::nullopt},
        {"CmdOrCtrl+CmdOrCtrl+R", std::nullopt},
        {"Shift+Shift+R", std::nullopt},
        {"CmdOrCtrl+RR", std::nullopt},
        {"CmdOrCtrl+r", std::nullopt},
        {"CmdOrCtrl+\xC3\x89", std::nullopt},
        {"CmdOrCtrl + R", std::nullopt},
        // Spellings of other programs' accelerator syntaxes are not this one.
        {"cmdorctrl+shift+s", std::nullopt},
        {"Ctrl+F", std::nullopt},
        {"Control+R", std::nullopt},
        {"CommandOrControl+1", std::nullopt},
        {"CmdOrControl+1", std::nullopt},
        {"Cmd+R", std::nullopt},
        {"Meta+R", std::nullopt},
        {"Alt+R", std::nullopt},
        {"Super+R", std::nullopt},
        {"CmdOrCtrl+F5", std::nullopt},
        {"CmdOrCtrl+Plus", std::nullopt},
        {"CmdOrCtrl+Enter", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_accelerator(c.text), c.out);
    }
}

} // namespace
} // namespace vlm
