#pragma once

// Mnemonics for the labels of one menu (or of the menu bar's titles), in the
// toolkit's underline syntax: "_File" is opened with Alt+F. The texts stay as
// they are; only the marker is added, and an underscore of the text itself is
// doubled so that it shows. A translated label comes with the marker its
// translator chose ("_Datei", "ファイル(_F)") and keeps it.

#include <string>
#include <string_view>
#include <vector>

namespace vlm {

struct MnemonicLabel {
    std::string_view text;
    // The letter this label's mnemonic should be (a standard item's, "t" for
    // Cut), or 0 to choose one.
    char preferred = 0;
    // The text carries its own marker and is shown as it is.
    bool marked = false;
};

// For each label, in order: its preferred letter (at its first place in the
// text); else the first letter of one of its words; else any letter or digit
// of it; each time one that no earlier label of the same menu has (letters
// compare without case). Marked and preferred letters are taken first, so a
// chosen one never takes them. A label with nothing left gets no mnemonic.
std::vector<std::string> mnemonic_labels(const std::vector<MnemonicLabel>& labels);

// The mnemonic of a label in underline syntax: the character after its
// marker ("_Datei" -> "D", "ファイル(_F)" -> "F", "_ملف" -> "م"); empty when it
// has none ("__init" has none: a doubled underscore shows itself).
std::string_view mnemonic_of(std::string_view marked_label);

} // namespace vlm
