/*
 * Exercises the scanner setting at three levels: text through parse_settings, files through
 * load_settings and save_settings, and a live AppState through toggle_scanner. Text that does not
 * hold exactly one boolean in an accepted form reads as off. The Toggle fixture ties a temporary
 * directory, a fake shell and a fake menu item to one state, so one toggle can be followed through
 * flag, file, mark and page script. The later tests remove these parts or break their locks to pin
 * which steps still happen.
 */
#include "core/data/settings.hpp"

#include "core/data/app_state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::read_text;
using test::write_text;

TEST(SettingsRead, Forms) {
    struct Case {
        std::string text;
        bool on;
    };
    // Two forms can turn the scanner on: an object with a single boolean "scanner" member, or an
    // array holding one boolean and nothing else. A doubled "scanner" reads as off even when both
    // values are true, and so does anything but white space after the closing bracket.
    const Case cases[] = {
        {R"({"scanner":true})", true},
        {R"({"scanner":false})", false},
        {"\n\n  {\"scanner\" : true}  \r\n\t", true},
        {R"({"scanner":true,"other":[1,{"x":null}],"more":"y"})", true},
        {R"({"a":1,"scanner":true,"a":2})", true}, // unknown members, even doubled, are ignored
        {"[true]", true},
        {" [ true ] ", true},
        {"[false]", false},
        {"{}", false},
        {R"({"scanner":"true"})", false},
        {R"({"scanner":1})", false},
        {R"({"scanner":null})", false},
        {R"({"scanner":true,"scanner":true})", false},
        {R"({"scanner":true}x)", false},
        {R"({"scanner":true})"
         "\n}",
         false},
        {"true", false},
        {"", false},
        {"[]", false},
        {"[true,true]", false},
        {"[\"true\"]", false},
        {"[[true]]", false},
        {"\xEF\xBB\xBF{\"scanner\":true}", false}, // a byte-order mark is not white space
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_settings(c.text).scanner, c.on) << c.text;
}

TEST(SettingsFile, LoadAndSave) {
    test::TempDir dir;
    EXPECT_FALSE(load_settings(dir.path()).scanner);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())); // nothing created at load

    write_text(dir / "settings.json", "{\"scanner\": true, \"x\": 1}\n");
    write_text(dir / "victim", "precious");
    // If a save wrote through this link, the text of "victim" would change, and the last check on
    // it below would catch that.
    std::filesystem::create_symlink(dir / "victim", dir / "settings.tmp"); // left or planted
    EXPECT_TRUE(load_settings(dir.path()).scanner);
    EXPECT_EQ(*read_text(dir / "settings.json"), "{\"scanner\": true, \"x\": 1}\n"); // untouched

    ASSERT_TRUE(save_settings(dir.path(), Settings{false}));
    EXPECT_EQ(*read_text(dir / "settings.json"), R"({"scanner":false})");
    ASSERT_TRUE(save_settings(dir.path(), Settings{true}));
    EXPECT_EQ(*read_text(dir / "settings.json"), R"({"scanner":true})");
    EXPECT_TRUE(test::names_starting(dir.path(), "settings.tmp").empty()); // the link too
    EXPECT_EQ(*read_text(dir / "victim"), "precious");

    // The parent directory does not exist. The save must return an error naming the full target
    // path with the system's reason, and must not create the directory.
    auto missing = save_settings(dir / "gone", Settings{true});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot save the settings: " + (dir / "gone/settings.json").string() +
                  ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

class Toggle : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::FakeShell shell;
    test::FakeCheckItem item;
    // Declared last because it is built from dir and item; members are destroyed in reverse, so
    // the item pointer stays valid as long as the state.
    AppState state{dir.path(), Settings{}, &item};
};

TEST_F(Toggle, FlipsFlagFileMarkAndPage) {
    EXPECT_FALSE(scanner_enabled(state));
    toggle_scanner(state, shell);
    EXPECT_TRUE(scanner_enabled(state));
    EXPECT_EQ(*read_text(dir / "settings.json"), R"({"scanner":true})");
    toggle_scanner(state, shell);
    EXPECT_FALSE(scanner_enabled(state));
    EXPECT_EQ(*read_text(dir / "settings.json"), R"({"scanner":false})");
    // The fake keeps each mark in order, so two toggles leave on, then off.
    EXPECT_EQ(item.marks, (std::vector<bool>{true, false}));
    ASSERT_EQ(shell.scripts.size(), 2u);
    // The "window.__vlm &&" guard makes the script do nothing on a page that has not defined that
    // object.
    EXPECT_EQ(shell.scripts[0], (std::pair<std::string, std::string>{
                                    "main", "window.__vlm && window.__vlm.scanner(true)"}));
    EXPECT_EQ(shell.scripts[1].second, "window.__vlm && window.__vlm.scanner(false)");
    EXPECT_FALSE(load_settings(dir.path()).scanner);
}

TEST_F(Toggle, WithoutWindowOrDirectory) {
    shell.windows.clear();
    // With the directory gone there is nowhere to save, yet the flag and the menu mark must still
    // change.
    std::filesystem::remove_all(dir.path());
    toggle_scanner(state, shell);
    EXPECT_TRUE(scanner_enabled(state));
    EXPECT_EQ(item.marks, std::vector<bool>{true});
    EXPECT_TRUE(shell.scripts.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path()));
}

TEST_F(Toggle, BrokenLocks) {
    AppState no_item{dir.path(), Settings{true}, nullptr};
    toggle_scanner(no_item, shell); // no item: the rest still happens
    EXPECT_FALSE(scanner_enabled(no_item));

    test::break_lock(state.scanner_item);
    toggle_scanner(state, shell);
    EXPECT_TRUE(scanner_enabled(state));
    EXPECT_TRUE(item.marks.empty());

    // A broken settings lock reads as off and the write is skipped; the rest
    // proceeds with the negation of "off".
    test::break_lock(state.settings);
    EXPECT_FALSE(scanner_enabled(state));
    toggle_scanner(state, shell);
    EXPECT_FALSE(scanner_enabled(state));
    // This is the text the previous toggle of this state wrote.
    EXPECT_EQ(*read_text(dir / "settings.json"), R"({"scanner":true})");
    EXPECT_EQ(shell.scripts.back().second, "window.__vlm && window.__vlm.scanner(true)");
}

TEST_F(Toggle, AFailureInsideALockedSectionBreaksThatLock) {
    struct ThrowingItem : CheckItem {
        Status set_checked(bool) override { throw std::runtime_error("menu gone"); }
    } throwing;
    AppState s{dir.path(), Settings{}, &throwing};
    toggle_scanner(s, shell); // does not throw
    // The flag was already flipped and its lock released when set_checked threw, so only the item
    // lock ends up broken and the script step is not reached.
    EXPECT_TRUE(scanner_enabled(s));
    EXPECT_TRUE(s.scanner_item.lock().broken());
    EXPECT_FALSE(s.settings.lock().broken());
    EXPECT_TRUE(shell.scripts.empty()); // the toggle stopped where it failed

    // The throwing item is no longer called, so this toggle runs through to the page script.
    toggle_scanner(s, shell); // the broken item lock is skipped from now on
    EXPECT_FALSE(scanner_enabled(s));
    EXPECT_EQ(shell.scripts.back().second, "window.__vlm && window.__vlm.scanner(false)");
}

} // namespace
} // namespace vlm
