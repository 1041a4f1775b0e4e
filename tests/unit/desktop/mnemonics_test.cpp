// Mnemonics: the program's own menus get distinct letters, standard items
// keep their usual ones, texts are unchanged but for the marker, and an
// underscore of the text itself shows.

#include "core/desktop/mnemonics.hpp"

#include <gtest/gtest.h>

namespace {

using vlm::mnemonic_labels;
using Labels = std::vector<vlm::MnemonicLabel>;
using Texts = std::vector<std::string>;

TEST(Mnemonics, TheMenusOfTheProgram) {
    // Letters need to be distinct only within one call. "Scanner" takes S here, and "Scan a part"
    // may take it again in the next list.
    EXPECT_EQ(
        mnemonic_labels(Labels{{"Velmora"}, {"File"}, {"Edit"}, {"Go"}, {"Scanner"}, {"Help"}}),
        (Texts{"_Velmora", "_File", "_Edit", "_Go", "_Scanner", "_Help"}));
    // Labels are served in order, and first letters of words come before other letters. By the
    // time "Search the catalog" is reached, S and C are taken, so it gets the T of "the".
    EXPECT_EQ(mnemonic_labels(Labels{{"Workspace"},
                                     {"Scan a part"},
                                     {"Ask for parts"},
                                     {"Cart"},
                                     {"Orders"},
                                     {"Search the catalog"}}),
              (Texts{"_Workspace", "_Scan a part", "_Ask for parts", "_Cart", "_Orders",
                     "Search _the catalog"}));
    // Standard items keep their usual letters; Copy is not left with "o".
    EXPECT_EQ(mnemonic_labels(Labels{{"Undo", 'u'},
                                     {"Redo", 'r'},
                                     {"Cut", 't'},
                                     {"Copy", 'c'},
                                     {"Paste", 'p'},
                                     {"Select All", 'a'}}),
              (Texts{"_Undo", "_Redo", "Cu_t", "_Copy", "_Paste", "Select _All"}));
    // A chosen letter gives way to a preferred one that comes later.
    EXPECT_EQ(mnemonic_labels(Labels{{"Hide"}, {"Help", 'h'}}), (Texts{"H_ide", "_Help"}));
}

TEST(Mnemonics, EdgeCases) {
    struct Case {
        const char* name;
        // A label holds its text, then a preferred letter in lower case or 0 for none, then
        // whether the text already carries its marker.
        Labels labels;
        Texts expected;
    } cases[] = {
        {"letters compare without case", {{"a"}, {"A b"}}, {"_a", "A _b"}},
        {"any letter once the words' first ones are taken", {{"Go"}, {"Gone"}}, {"_Go", "G_one"}},
        {"a digit serves", {{"x"}, {"x 2"}}, {"_x", "x _2"}},
        {"nothing left: no marker", {{"ab"}, {"ba"}, {"a b"}}, {"_ab", "_ba", "a b"}},
        {"an underscore of the text is doubled", {{"Team_lead: Ana_B"}}, {"_Team__lead: Ana__B"}},
        {"marks and spaces are never a mnemonic", {{"– …"}, {"(x)"}}, {"– …", "(_x)"}},
        {"a preferred letter not in the text is chosen anew", {{"Quit", 'z'}}, {"_Quit"}},
        {"empty", {{""}}, {""}},
        {"a translation keeps its marker, and a chosen letter avoids it",
         {{"Neu laden", 0, false}, {"_Neu", 0, true}},
         {"Neu _laden", "_Neu"}},
        {"a marked letter wins over a preferred one",
         {{"Cut", 'c'}, {"_Copy", 0, true}},
         {"C_ut", "_Copy"}},
        {"a marked text is shown as it is", {{"ファイル(_F)", 0, true}}, {"ファイル(_F)"}},
    };
    // In the row with nothing left, "_ab" and "_ba" use up both letters, so "a b" stays unmarked
    // and no letter is shared. Marked texts are settled first, then preferred letters, then free
    // choices: "_Copy" owns C even though "Cut" comes earlier and asks for it, so "Cut" falls back
    // to U.
    for (const Case& c : cases)
        EXPECT_EQ(mnemonic_labels(c.labels), c.expected) << c.name;
}

TEST(Mnemonics, TheMarkedCharacter) {
    // The expected mnemonic is a whole character in the case of the label, so the Arabic letter
    // comes back with both its bytes.
    struct Case {
        const char* label;
        const char* mnemonic;
    } cases[] = {
        {"_Datei", "D"},   {"E_infügen", "i"}, {"ファイル(_F)", "F"},
        {"_ملف", "م"},     {"Team__lead", ""}, {"__init _x", "x"},
        {"no marker", ""}, {"trailing_", ""},  {"", ""},
    };
    // A doubled underscore is text and is passed over as a pair, so "__init _x" gives x and not i.
    // A label with no marker, or with nothing after it, gives an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(vlm::mnemonic_of(c.label), c.mnemonic) << c.label;
}

} // namespace
