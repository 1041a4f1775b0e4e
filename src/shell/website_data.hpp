#pragma once

// The store's website data across runs: WebKit's own folder below the data
// folder (local storage, IndexedDB, service workers, and the cookies in an
// SQLite store), the HTTP cache below the user's cache folder, every folder
// 0700. A damaged cookie store is moved aside and a new one begins, so a bad
// file never costs the login on every later start.

#include "core/base/platform.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace vlm::shell {

struct WebsiteDataPaths {
    std::filesystem::path data;       // <data folder>/webkit
    std::filesystem::path cache_root; // $XDG_CACHE_HOME/com.velmora.desktop
    std::filesystem::path cache;      // <cache_root>/webkit
    std::filesystem::path cookies;    // <data>/cookies.sqlite
};

// The paths for the program's data folder; the cache folder is GLib's.
WebsiteDataPaths website_data_paths(const std::filesystem::path& data_dir);

// Makes the folders, and the data folder above them when missing: each 0700,
// an existing one closed to 0700, and a link in the place of one replaced,
// never followed (see create_own_dir). Before the engine is given them.
Status make_website_data_folders(const WebsiteDataPaths& paths);

// Sets a damaged cookie store aside and points `manager`'s cookies at the
// store with third-party cookies refused. Call once the folders exist and
// before the first page loads.
Status keep_website_data(WebKitWebsiteDataManager* manager, const WebsiteDataPaths& paths);

enum class CookieStoreState {
    absent,     // nothing there: the engine starts one
    usable,     // a database that reads whole, or an empty file (SQLite starts one in it)
    damaged,    // not a database, or one that does not read whole
    unreadable, // locked or not ours to read: left as it is
};

CookieStoreState check_cookie_store(const std::filesystem::path& file);

// Moves `file` and its journal files to "<file>.bad-<UTC time>" (a counter
// added when that name is taken) and returns the new name of `file`.
std::expected<std::filesystem::path, std::string>
set_cookie_store_aside(const std::filesystem::path& file,
                       std::chrono::system_clock::time_point now);

} // namespace vlm::shell
