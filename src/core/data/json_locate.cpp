#include "core/data/json_locate.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace vlm::json {

namespace {

Error failure(std::string_view reason) {
    return Error{{}, std::string(reason)};
}

constexpr std::string_view out_of_range = "out of range";

// The parser says only that some string or number could not be read, not where:
// this walks the text again to say which one, and why. (The well-formed
// JSON.stringify writes a lone surrogate escape for a lone UTF-16 half.)
class Locator {
  public:
    explicit Locator(std::string_view text) : text_(text) {}

    std::optional<Error> run() {
        skip_space();
        auto found = value(0);
        if (found.index() == 1) return std::get<1>(std::move(found));
        return std::nullopt;
    }

  private:
    struct Fine {};
    struct GiveUp {};
    using Outcome = std::variant<Fine, Error, GiveUp>;

    static constexpr std::size_t max_shown = 200;
    static constexpr int max_depth = 1024;

    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    // Steps over `c` when it is next.
    bool take(char c) {
        if (!at(c)) return false;
        ++pos_;
        return true;
    }
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    Outcome value(int depth) {
        if (depth > max_depth || pos_ >= text_.size()) return GiveUp{};
        switch (text_[pos_]) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string shown;
            std::optional<Error> bad;
            if (!string(shown, bad)) return GiveUp{};
            if (bad) return std::move(*bad);
            return Fine{};
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    Outcome literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return GiveUp{};
        pos_ += word.size();
        return Fine{};
    }

    Outcome array(int depth) {
        ++pos_;
        skip_space();
        if (take(']')) return Fine{};
        for (std::size_t index = 0;; ++index) {
            skip_space();
            auto in_element = [&](Error e) { return std::move(e).in_element(index); };
            if (auto done = item(depth, ']', in_element)) return std::move(*done);
        }
    }

    Outcome object(int depth) {
        ++pos_;
        skip_space();
        if (take('}')) return Fine{};
        while (true) {
            skip_space();
            if (!at('"')) return GiveUp{};
            std::string key;
            std::optional<Error> bad;
            if (!string(key, bad)) return GiveUp{};
            if (bad) return failure("member name " + bad->reason);
            skip_space();
            if (!take(':')) return GiveUp{};
            skip_space();
            auto in_member = [&](Error e) { return std::move(e).in_member(key); };
            if (auto done = item(depth, '}', in_member)) return std::move(*done);
        }
    }

    // An element or a member's value, and what follows it: nothing when a ","
    // does (the next one is read), else what the array or object comes to. A
    // fault inside the value is placed in the container by `place`.
    template <class Place>
    std::optional<Outcome> item(int depth, char close, Place place) {
        auto found = value(depth);
        if (found.index() == 1) return place(std::get<1>(std::move(found)));
        if (found.index() == 2) return found;
        skip_space();
        if (take(close)) return Fine{};
        if (!take(',')) return GiveUp{};
        return std::nullopt;
    }

    std::optional<unsigned> hex4(std::size_t from) const {
        if (from + 4 > text_.size()) return std::nullopt;
        unsigned v = 0;
        auto r = std::from_chars(text_.data() + from, text_.data() + from + 4, v, 16);
        if (r.ec != std::errc() || r.ptr != text_.data() + from + 4) return std::nullopt;
        return v;
    }

    // Reads the string at pos_ into `shown`, as written between its quotes
    // (escapes as they stand, at most max_shown bytes), and sets `bad` when it
    // holds a lone surrogate. False when the string is not JSON at all.
    bool string(std::string& shown, std::optional<Error>& bad) {
        const std::size_t start = ++pos_;
        std::string lone; // the first lone surrogate's escape
        while (pos_ < text_.size() && text_[pos_] != '"') {
            const char c = text_[pos_];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= text_.size()) return false;
            if (text_[pos_ + 1] != 'u') {
                if (std::string_view("\"\\/bfnrt").find(text_[pos_ + 1]) == std::string_view::npos)
                    return false;
                pos_ += 2;
                continue;
            }
            auto unit = hex4(pos_ + 2);
            if (!unit) return false;
            if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(pos_ + 6, 2) == "\\u") {
                auto low = hex4(pos_ + 8);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    pos_ += 12; // a pair
                    continue;
                }
            }
            if (*unit >= 0xD800 && *unit <= 0xDFFF && lone.empty()) {
                lone = "\\u";
                for (char h : text_.substr(pos_ + 2, 4))
                    lone.push_back(h >= 'A' && h <= 'F' ? static_cast<char>(h - 'A' + 'a') : h);
            }
            pos_ += 6;
        }
        if (pos_ >= text_.size()) return false;
        const std::string_view written = text_.substr(start, pos_ - start);
        std::size_t keep = std::min(written.size(), max_shown);
        while (keep < written.size() && keep > 0 && (written[keep] & 0xC0) == 0x80)
            --keep; // not inside a character
        shown.assign(written.substr(0, keep));
        if (keep < written.size()) shown.append("\u2026"); // an ellipsis
        if (!lone.empty()) bad = failure("\"" + shown + "\" holds a lone surrogate (" + lone + ")");
        ++pos_;
        return true;
    }

    // A JSON number: an integer must fit 64 bits, any other number a double.
    // Tiny numbers read as zero and are fine.
    Outcome number() {
        const std::size_t start = pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ - from;
        };
        const bool negative = at('-');
        if (negative) ++pos_;
        const std::size_t int_start = pos_;
        const std::size_t int_digits = digits();
        if (int_digits == 0 || (text_[int_start] == '0' && int_digits > 1)) return GiveUp{};
        bool integer = true;
        if (at('.')) {
            ++pos_;
            if (digits() == 0) return GiveUp{};
            integer = false;
        }
        long long exponent = 0;
        if (at('e') || at('E')) {
            ++pos_;
            bool minus = at('-');
            if (at('+') || at('-')) ++pos_;
            const std::size_t exp_start = pos_;
            if (digits() == 0) return GiveUp{};
            // Beyond a few thousand, any exponent means the same here.
            const auto exp_text =
                text_.substr(exp_start, std::min<std::size_t>(pos_ - exp_start, 6));
            std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
            if (minus) exponent = -exponent;
            integer = false;
        }
        const std::string_view whole = text_.substr(start, pos_ - start);
        if (integer) {
            std::uint64_t magnitude = 0;
            auto r = std::from_chars(whole.data() + (negative ? 1 : 0), whole.data() + whole.size(),
                                     magnitude);
            const std::uint64_t limit =
                negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::uint64_t>::max();
            if (r.ec != std::errc() || magnitude > limit) return failure(out_of_range);
            return Fine{};
        }
        double v = 0;
        auto r = std::from_chars(whole.data(), whole.data() + whole.size(), v);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large, or too small to be told from zero: only the first is lost.
            std::size_t significant = int_digits;
            for (std::size_t k = int_start; k < int_start + int_digits && text_[k] == '0'; ++k)
                --significant;
            if (static_cast<long long>(significant) + exponent > 0) return failure(out_of_range);
        }
        return Fine{};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<Error> locate_unreadable_value(std::string_view text) {
    return Locator(text).run();
}

} // namespace vlm::json
