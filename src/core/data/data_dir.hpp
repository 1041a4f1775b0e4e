#pragma once

// The per-user data directory: $XDG_DATA_HOME/com.velmora.desktop, falling back
// to $HOME/.local/share/com.velmora.desktop when XDG_DATA_HOME is unset, empty or
// relative (the XDG Base Directory Specification says relative values are ignored).

#include "core/base/platform.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// From the process environment. Fails when neither variable gives an absolute path.
std::expected<std::filesystem::path, std::string> resolve_data_dir();

// The same rule for given values (nullopt = unset).
std::expected<std::filesystem::path, std::string>
resolve_data_dir_from(std::optional<std::string_view> xdg_data_home,
                      std::optional<std::string_view> home);

// Creates `dir` and all missing parents, each 0700 whatever the umask (the
// mode the XDG Base Directory Specification asks for; a store login is kept
// below it). An existing directory is fine, and is closed to 0700 when it is
// ours. The error is the system's description.
Status create_data_dir(const std::filesystem::path& dir);

// Makes `dir` a folder of the program's own, 0700 (missing parents as
// create_data_dir makes them). What is at that name is never followed: a link
// placed there is removed, what it points to left as it was, and a new folder
// made in its place (said on stderr); a file, or another user's folder, is
// refused. The error names the folder and says why.
Status create_own_dir(const std::filesystem::path& dir);

} // namespace vlm
