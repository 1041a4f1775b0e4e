#pragma once

// The one user setting, scanner mode, and its file settings.json in the data
// directory: written exactly as {"scanner":true} or {"scanner":false}.

#include "core/base/platform.hpp"

#include <filesystem>
#include <string_view>

namespace vlm {

struct AppState;

struct Settings {
    bool scanner = false;
    bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view settings_file_name = "settings.json";

// Reads the setting from its file text. Accepted: an object with exactly one
// member "scanner" holding a boolean (other members ignored), or an array of
// exactly one boolean; JSON white space around it. Anything else reads as off.
Settings parse_settings(std::string_view text);

// Reads settings.json in `dir`; off when it is missing or unreadable. Never
// reports an error and never touches the file.
Settings load_settings(const std::filesystem::path& dir);

// The file's exact text for `settings`.
std::string_view settings_text(Settings settings);

// Writes settings.json in `dir` through a new settings.tmp.XXXXXX beside it
// (replace_file), flushed, then renamed.
// The error names the file: "cannot save the settings: /d/settings.json: No space
// left on device". Does not create `dir`.
Status save_settings(const std::filesystem::path& dir, Settings settings);

// The live flag; false when the settings lock is marked broken.
bool scanner_enabled(AppState& state);

// The menu's scanner toggle: flips the live flag, saves it (errors ignored), sets
// the check item's mark, and pushes the new value into the page of window "main"
// when that window exists. Never fails, never throws.
void toggle_scanner(AppState& state, Shell& shell) noexcept;

} // namespace vlm
