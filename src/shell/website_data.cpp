#include "shell/website_data.hpp"

#include "core/base/config.hpp"
#include "core/base/system.hpp"
#include "core/data/data_dir.hpp"
#include "core/data/files.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include <sys/stat.h>

namespace vlm::shell {
namespace {

// The journal files SQLite may keep beside a database.
constexpr std::string_view journal_suffixes[] = {"-journal", "-wal", "-shm"};

std::filesystem::path with_suffix(std::filesystem::path file, std::string_view suffix) {
    file += suffix;
    return file;
}

struct SqliteClose {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};

} // namespace

WebsiteDataPaths website_data_paths(const std::filesystem::path& data_dir) {
    WebsiteDataPaths paths;
    paths.data = data_dir / "webkit";
    paths.cache_root = std::filesystem::path(g_get_user_cache_dir()) / config::identifier;
    paths.cache = paths.cache_root / "webkit";
    paths.cookies = paths.data / "cookies.sqlite";
    return paths;
}

CookieStoreState check_cookie_store(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        return errno == ENOENT ? CookieStoreState::absent : CookieStoreState::unreadable;
    if (!S_ISREG(info.st_mode)) return CookieStoreState::damaged;
    if (info.st_size == 0) return CookieStoreState::usable;

    sqlite3* raw = nullptr;
    // Read-write, as the engine opens it: a journal left by a crash is rolled
    // back here instead of being mistaken for damage.
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, SqliteClose> db(raw);
    if (rc != SQLITE_OK) return CookieStoreState::unreadable;
    std::string verdict;
    rc = sqlite3_exec(
        db.get(), "PRAGMA quick_check",
        [](void* out, int columns, char** values, char**) noexcept -> int {
            auto& text = *static_cast<std::string*>(out);
            if (text.empty() && columns > 0 && values[0]) text = values[0];
            return 0;
        },
        &verdict, nullptr);
    switch (rc & 0xff) {
    case SQLITE_OK:
        return verdict == "ok" ? CookieStoreState::usable : CookieStoreState::damaged;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return CookieStoreState::damaged;
    default: // busy, locked, no permission, out of memory: nothing to say about the file
        return CookieStoreState::unreadable;
    }
}

std::expected<std::filesystem::path, std::string>
set_cookie_store_aside(const std::filesystem::path& file,
                       std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string name = std::string(".bad-") + stamp;
    std::filesystem::path aside = with_suffix(file, name);
    int error = rename_no_replace(file, aside);
    for (int n = 2; error == EEXIST; ++n) {
        aside = with_suffix(file, name + "-" + std::to_string(n));
        error = rename_no_replace(file, aside);
    }
    if (error != 0) return std::unexpected(system_error_text(error));
    // The journals go with it: left behind, SQLite would play them into the new
    // store. One that is not there has nothing to move.
    for (std::string_view suffix : journal_suffixes)
        rename_no_replace(with_suffix(file, suffix), with_suffix(aside, suffix));
    return aside;
}

Status make_website_data_folders(const WebsiteDataPaths& paths) {
    if (auto made = create_data_dir(paths.data.parent_path()); !made)
        return std::unexpected(file_text(paths.data.parent_path()) + ": " + made.error());
    for (const auto& dir : {paths.data, paths.cache_root, paths.cache})
        if (auto made = create_own_dir(dir); !made) return made;
    return {};
}

Status keep_website_data(WebKitWebsiteDataManager* manager, const WebsiteDataPaths& paths) {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
    // What a browser does by default; said here so no engine default can change it.
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    if (check_cookie_store(paths.cookies) == CookieStoreState::damaged)
        (void)set_cookie_store_aside(paths.cookies, std::chrono::system_clock::now());
    // Session cookies (no expiry) are never written to it, so they end with the program.
    webkit_cookie_manager_set_persistent_storage(cookies, paths.cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return {};
}

} // namespace vlm::shell
