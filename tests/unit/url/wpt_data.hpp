#pragma once

// Reading the web-platform-tests data files that drive the URL suites. The files live in
// the shared test-data folder (VELMORA_WPT_DIR overrides its location). When a file is
// absent, a strict run (CI set, or VLM_STRICT=1) fails the suite that needs it, naming
// the folder; a local run skips the suite and says so (CTest lists it as not run).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace vlm::test {

inline std::string wpt_dir() {
    if (const char* dir = std::getenv("VELMORA_WPT_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return VLM_DEFAULT_WPT_DIR;
}

// CI services set CI (to "true" or "1"); a run that must not skip sets VLM_STRICT=1.
inline bool strict_run() {
    const char* ci = std::getenv("CI");
    const char* strict = std::getenv("VLM_STRICT");
    return (ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 &&
            std::strcmp(ci, "false") != 0) ||
           (strict != nullptr && std::strcmp(strict, "1") == 0);
}

inline std::string wpt_missing(std::string_view name) {
    return std::string(name) + " not found in " + wpt_dir() +
           ", the web-platform-tests data folder (VELMORA_WPT_DIR sets another)";
}

inline std::optional<std::string> read_wpt_file(std::string_view name) {
    std::ifstream in(wpt_dir() + "/" + std::string(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// JSON escapes of unpaired surrogates ("\uD83D" alone) are not valid Unicode text, and a
// strict reader rejects them. Each one becomes "\uFFFD"; returns how many were replaced.
inline std::size_t replace_lone_surrogate_escapes(std::string& json) {
    auto hex_at = [&](std::size_t i) -> int {
        if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
        int value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const char c = json[k];
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') continue;
        if (i + 1 < json.size() && json[i + 1] != 'u') { // another escape: skip its letter
            ++i;
            continue;
        }
        const int unit = hex_at(i);
        if (unit < 0) continue;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = hex_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) { // a proper pair
                i += 11;
                continue;
            }
        } else if (!(unit >= 0xDC00 && unit <= 0xDFFF)) {
            i += 5;
            continue;
        }
        json.replace(i, 6, "\\uFFFD");
        ++replaced;
        i += 5;
    }
    return replaced;
}

// A copy of `text` in a heap block of exactly its size, so that a read past its end is
// caught by the address sanitizer.
class ExactBuffer {
  public:
    explicit ExactBuffer(std::string_view text)
        : size_(text.size()), data_(new char[text.size() == 0 ? 1 : text.size()]) {
        if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
    }
    std::string_view view() const { return {data_.get(), size_}; }

  private:
    std::size_t size_;
    std::unique_ptr<char[]> data_;
};

} // namespace vlm::test

// Ends the test when the data file `name` was not read: a failure in a strict run, a
// skip otherwise. CTest's skip pattern for the data suites matches the skip's text
// (tests/CMakeLists.txt).
#define VLM_REQUIRE_WPT_FILE(present, name)                                                        \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (::vlm::test::strict_run())                                                         \
                FAIL() << ::vlm::test::wpt_missing(name) << ": a strict run needs it";             \
            GTEST_SKIP() << ::vlm::test::wpt_missing(name)                                         \
                         << ": skipped here, a CI or VLM_STRICT=1 run fails";                      \
        }                                                                                          \
    } while (false)
