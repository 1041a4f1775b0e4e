/*
 * Gives the labels of one menu their underline markers. mnemonic_labels fills one Taken set in
 * three passes: letters of marked labels, then preferred letters, then those found by choose. The
 * order of the passes decides who wins a letter. Places are byte offsets into the unmarked text,
 * turned into output only at the end.
 */
#include "core/desktop/mnemonics.hpp"

#include <array>
#include <cstddef>
#include <optional>

namespace vlm {
namespace {

bool is_key(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both methods fold to lower case, so "F" and "f" share a slot. The cast to unsigned char keeps
// bytes from 0x80 up from becoming negative indexes.
class Taken {
  public:
    bool has(char c) const { return taken_[static_cast<unsigned char>(lower(c))]; }
    void add(char c) { taken_[static_cast<unsigned char>(lower(c))] = true; }

  private:
    std::array<bool, 256> taken_{};
};

std::optional<std::size_t> preferred_place(const MnemonicLabel& label) {
    if (!is_key(label.preferred)) return std::nullopt;
    for (std::size_t i = 0; i < label.text.size(); ++i)
        if (lower(label.text[i]) == lower(label.preferred)) return i;
    return std::nullopt;
}

// With "s" taken, "Select all" gives 7, the "a" after the space; with "a" taken too, the second
// loop gives 1, the "e". Only ASCII letters and digits are keys, so a byte of any other character
// also ends a word.
std::optional<std::size_t> choose(std::string_view text, const Taken& taken) {
    // The first letter of a word, then anything else.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i == 0 || !is_key(text[i - 1])) && is_key(text[i]) && !taken.has(text[i])) return i;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_key(text[i]) && !taken.has(text[i])) return i;
    return std::nullopt;
}

std::string marked(std::string_view text, std::optional<std::size_t> at) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (at && i == *at) out += '_';
        if (text[i] == '_') out += '_'; // shown as itself
        out += text[i];
    }
    return out;
}

} // namespace

std::string_view mnemonic_of(std::string_view label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '_') continue;
        if (label[i + 1] == '_') {
            ++i;
            continue;
        }
        // One UTF-8 character: its lead byte and the continuation bytes after it.
        std::size_t end = i + 2;
        while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80)
            ++end;
        return label.substr(i + 1, end - i - 1);
    }
    return {};
}

std::vector<std::string> mnemonic_labels(const std::vector<MnemonicLabel>& labels) {
    Taken taken;
    std::vector<std::optional<std::size_t>> places(labels.size());
    for (const MnemonicLabel& label : labels) {
        std::string_view letter = label.marked ? mnemonic_of(label.text) : std::string_view();
        // A multi-byte mnemonic need not be recorded: the later passes place only ASCII letters
        // and digits, so they cannot clash with it.
        if (letter.size() == 1) taken.add(letter[0]);
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].marked) continue;
        places[i] = preferred_place(labels[i]);
        // A preferred letter that is already taken is given up here, and the last pass looks for
        // another.
        if (places[i] && taken.has(labels[i].text[*places[i]])) places[i].reset();
        if (places[i]) taken.add(labels[i].text[*places[i]]);
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (places[i] || labels[i].marked) continue;
        places[i] = choose(labels[i].text, taken);
        if (places[i]) taken.add(labels[i].text[*places[i]]);
    }
    std::vector<std::string> out;
    out.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        out.push_back(labels[i].marked ? std::string(labels[i].text)
                                       : marked(labels[i].text, places[i]));
    return out;
}

} // namespace vlm
