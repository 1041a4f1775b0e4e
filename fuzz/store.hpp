#pragma once

// A catalog store in a private directory of its own for one fuzz run, removed
// at exit. In memory (/dev/shm) where there is one: every input is saved for
// real, and a flush to a disk would dominate the run.

#include "core/base/warning.hpp"
#include "core/data/app_state.hpp"
#include "core/data/catalog.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vlm::fuzz {

inline std::filesystem::path private_dir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vlm-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

struct Store {
    std::filesystem::path dir = private_dir();
    AppState state{dir, Settings{}, nullptr};

    // A damaged input is moved aside with a warning each time: thousands a second.
    Store() {
        set_warning_sink([](std::string_view) {});
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path file() const { return dir / catalog::file_name; }

    // Puts `text` in place of saved.json, the way anything else might.
    void put(std::string_view text) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) std::abort();
    }

    static std::optional<std::string> read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::optional<std::string> text() const { return read(file()); }

    // Empties the directory: no catalog, no damaged copies.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
    }
};

} // namespace vlm::fuzz
