// The cookie store's check before the engine opens it: a store that does not
// read whole is told from a usable one (a truncated file above all, the
// commonest damage), and is moved aside with its journal, never deleted.

#include "shell/website_data.hpp"

#include "data/support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using vlm::shell::CookieStoreState;
using vlm::test::read_text;
using vlm::test::TempDir;
using vlm::test::write_text;

// A store of a few pages, with the engine's table in it.
std::string sound_store(const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The recursive query counts from 1 to 300 and each row gets 40 random bytes as 80 hex digits.
    // The values alone take about 24,000 bytes, which spreads the table over several 4096-byte
    // pages.
    EXPECT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, "
                  "host TEXT, path TEXT, expiry INTEGER);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                  "INSERT INTO moz_cookies (name, value, host, path, expiry) "
                  "SELECT 'c' || i, hex(randomblob(40)), 'store.example', '/', 4102444800 FROM n;",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Each statement has already committed by itself, so the file is complete, and closing
    // releases it before its bytes are read.
    sqlite3_close(db);
    return *read_text(file);
}

TEST(CookieStore, ADamagedStoreIsToldFromAUsableOne) {
    TempDir dir;
    const std::string whole = sound_store(dir / "model.sqlite");
    // The cuts below count in pages of 4096 bytes, so a smaller store would not give them distinct
    // places to fall. Half of a whole number of pages is a multiple of 2048, and the added 123
    // keeps that cut off a page boundary.
    ASSERT_GT(whole.size(), 4u * 4096u) << "several pages";
    struct Case {
        const char* name;
        // No value and an empty string are different cases: the first writes no file and is
        // absent, the second leaves a file of zero bytes, which SQLite opens as a new, empty
        // database.
        std::optional<std::string> bytes; // nullopt: nothing there
        CookieStoreState expected;
    } cases[] = {
        {"absent", std::nullopt, CookieStoreState::absent},
        {"empty file", "", CookieStoreState::usable},
        {"whole", whole, CookieStoreState::usable},
        {"cut inside the header", whole.substr(0, 60), CookieStoreState::damaged},
        {"cut after its first page", whole.substr(0, 4096), CookieStoreState::damaged},
        {"cut at a page boundary", whole.substr(0, whole.size() - 4096), CookieStoreState::damaged},
        {"cut inside a page", whole.substr(0, whole.size() / 2 + 123), CookieStoreState::damaged},
        {"not a database", "# Netscape HTTP Cookie File\n", CookieStoreState::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".sqlite");
        if (c.bytes) write_text(file, *c.bytes);
        EXPECT_EQ(vlm::shell::check_cookie_store(file), c.expected);
    }
    // Something does exist at the path, so a folder counts as damaged rather than absent.
    fs::create_directory(dir / "folder.sqlite");
    EXPECT_EQ(vlm::shell::check_cookie_store(dir / "folder.sqlite"), CookieStoreState::damaged);
}

TEST(CookieStore, ADamagedStoreIsMovedAsideWithItsJournalsAndKept) {
    TempDir dir;
    const fs::path file = dir / "cookies.sqlite";
    write_text(file, "damaged");
    // SQLite finds a rollback journal by adding "-journal" to the store's name. The moved journal
    // must therefore follow the store's new name, with the suffix still last, for the two to
    // remain a pair.
    write_text(dir / "cookies.sqlite-journal", "journal");
    // 2024-03-01 12:34:56 UTC
    const auto at = std::chrono::system_clock::from_time_t(1709296496);
    // The time is passed in, so the name can be foreseen; it is written in UTC.
    auto aside = vlm::shell::set_cookie_store_aside(file, at);
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(aside->filename(), "cookies.sqlite.bad-20240301T123456Z");
    EXPECT_EQ(read_text(*aside), "damaged");
    EXPECT_EQ(read_text(dir / "cookies.sqlite.bad-20240301T123456Z-journal"), "journal");
    EXPECT_FALSE(fs::exists(file));
    // A journal left here could be taken for that of the next store created under the same name.
    EXPECT_FALSE(fs::exists(dir / "cookies.sqlite-journal"));

    // Damaged again within the same second: the first copy stays.
    write_text(file, "damaged again");
    // The same time gives the same name, which is taken, so "-2" is added instead of overwriting
    // the first copy.
    auto second = vlm::shell::set_cookie_store_aside(file, at);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->filename(), "cookies.sqlite.bad-20240301T123456Z-2");
    EXPECT_EQ(read_text(*aside), "damaged");
    EXPECT_EQ(read_text(*second), "damaged again");

    // With no store to move, the result holds an error instead of a path.
    EXPECT_FALSE(vlm::shell::set_cookie_store_aside(dir / "missing.sqlite", at));
}

} // namespace
