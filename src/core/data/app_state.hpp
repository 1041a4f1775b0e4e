#pragma once

// The application's one state record, built once by the setup hook and handed
// to the command dispatcher and the menu actions for the life of the process.
// Three locks, never two held at once: `settings`, `saved_lock` (guards the file
// saved.json, no data) and `scanner_item`.

#include "core/base/platform.hpp"
#include "core/data/lock.hpp"
#include "core/data/settings.hpp"

#include <filesystem>

namespace vlm {

struct AppState {
    AppState(std::filesystem::path data_dir, Settings loaded, CheckItem* item)
        : dir(std::move(data_dir)), settings(loaded), scanner_item(item) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The per-user data directory, holding settings.json and saved.json.
    const std::filesystem::path dir;
    // The live scanner flag: the single source of truth for the menu mark and pages.
    Locked<Settings> settings;
    // Serialises every access to saved.json.
    BreakableMutex saved_lock;
    // The scanner check item of the menu (owned by the menu); null when there is none.
    Locked<CheckItem*> scanner_item;
};

} // namespace vlm
