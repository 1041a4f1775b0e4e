/*
 * Checks how the data folder is chosen from the two environment values and how it and the
 * program's own subfolders are made on disk. The path is worked out from plain arguments, while
 * the creation tests use real folders under a temporary root and read the modes back. Umask and
 * the warning sink belong to the whole process, so the tests that change them put them back. The
 * last part needs root and is skipped for other users.
 */
#include "core/data/data_dir.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace {

// The first value counts only as an absolute path: unset, empty or relative, it gives way to
// .local/share under home. Home must be absolute as well, so "rel" with "rel-home" leaves nothing
// to use and is an error.
TEST(DataDir, Resolution) {
    struct Case {
        std::optional<std::string_view> xdg;
        std::optional<std::string_view> home;
        const char* expected; // nullptr: error
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/com.velmora.desktop"},
        {std::nullopt, "/home/u", "/home/u/.local/share/com.velmora.desktop"},
        {"", "/home/u", "/home/u/.local/share/com.velmora.desktop"},
        {"relative/data", "/home/u", "/home/u/.local/share/com.velmora.desktop"},
        {"/x/data", std::nullopt, "/x/data/com.velmora.desktop"},
        {std::nullopt, std::nullopt, nullptr},
        {"", "", nullptr},
        {"rel", "rel-home", nullptr},
    };
    for (const Case& c : cases) {
        auto dir = resolve_data_dir_from(c.xdg, c.home);
        if (c.expected == nullptr) {
            EXPECT_FALSE(dir);
        } else {
            ASSERT_TRUE(dir) << dir.error();
            EXPECT_EQ(dir->string(), c.expected);
        }
    }
}

TEST(DataDir, CreationIsPrivateWhateverTheUmask) {
    test::TempDir root;
    // The mask 07777 drops the file type from st_mode and keeps the permission bits with setuid,
    // setgid and sticky, so a stray special bit would show too.
    auto mode = [](const std::filesystem::path& p) {
        struct stat info {};
        EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
        return info.st_mode & 07777;
    };
    // 0277 would leave even the owner without write access to what mkdir makes.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        // A folder per mask, so that each round starts with its parents missing. The mask is
        // written in decimal: 0277 gives "umask-191".
        const auto parent = root / ("umask-" + std::to_string(mask));
        const auto dir = parent / "share/com.velmora.desktop";
        // The old mask goes back before the first ASSERT, which would otherwise leave the test
        // with the changed mask in force for the whole process.
        const mode_t old_mask = ::umask(mask);
        // Under 0277 a mkdir with 0700 yields 0500. The mode has to be corrected after creation,
        // and on a parent before its child is made, or an ordinary user could not create the
        // child.
        auto made = create_data_dir(dir);
        ::umask(old_mask);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(mode(dir), 0700u) << "umask " << mask;
        EXPECT_EQ(mode(parent / "share"), 0700u) << "a missing parent, umask " << mask;
        EXPECT_EQ(mode(parent), 0700u) << "umask " << mask;
    }

    // An existing folder is fine, and one left open by an earlier version is closed.
    const auto existing = root / "existing";
    std::filesystem::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    // The same folder is first a parent, left at 0755, and then the target, closed to 0700. The
    // order matters, since the second call changes what the first check reads.
    ASSERT_TRUE(create_data_dir(existing / "child"));
    EXPECT_EQ(mode(existing), 0755u) << "a parent that exists is not the program's";
    ASSERT_TRUE(create_data_dir(existing));
    EXPECT_EQ(mode(existing), 0700u);

    // A plain file blocks the way both as a parent and as the target itself; it is not replaced by
    // a folder.
    test::write_text(root / "file", "x");
    auto blocked = create_data_dir(root / "file/sub");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory");
    EXPECT_FALSE(create_data_dir(root / "file"));
}

// The program's own folders below the data and cache folders: made 0700, and
// never reached through a link planted in their place.
TEST(DataDir, AnOwnFolderIsNeverALink) {
    namespace fs = std::filesystem;
    // lstat, unlike stat, does not follow a link, so a link left in place would be measured itself
    // and not the folder behind it.
    auto mode = [](const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
        return info.st_mode & 07777;
    };
    struct Case {
        const char* name;
        // Sets up what stands at dir before create_own_dir runs; elsewhere is the outside folder
        // that a planted link points to.
        std::function<void(const fs::path& dir, const fs::path& elsewhere)> plant;
        const char* error; // nullptr: made
    };
    // A link, dangling or not, gives way to a real folder, whereas a plain file is an error.
    const Case cases[] = {
        {"absent, parents too", [](const fs::path&, const fs::path&) {}, nullptr},
        {"there, left open",
         [](const fs::path& d, const fs::path&) {
             fs::create_directories(d);
             ::chmod(d.c_str(), 0755);
         },
         nullptr},
        {"a link to a folder",
         [](const fs::path& d, const fs::path& elsewhere) {
             fs::create_directories(d.parent_path());
             fs::create_directory_symlink(elsewhere, d);
         },
         nullptr},
        {"a dangling link",
         [](const fs::path& d, const fs::path& elsewhere) {
             fs::create_directories(d.parent_path());
             fs::create_directory_symlink(elsewhere / "none", d);
         },
         nullptr},
        {"a file",
         [](const fs::path& d, const fs::path&) {
             fs::create_directories(d.parent_path());
             test::write_text(d, "x");
         },
         "webkit: Not a directory"},
    };
    std::vector<std::string> warnings;
    // The lambda below captures nothing and reaches the local vector through this static pointer.
    static std::vector<std::string>* sink = nullptr;
    sink = &warnings;
    const auto previous = set_warning_sink([](std::string_view m) { sink->emplace_back(m); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        test::TempDir root;
        const fs::path elsewhere = root / "elsewhere";
        fs::create_directory(elsewhere);
        ::chmod(elsewhere.c_str(), 0755);
        test::write_text(elsewhere / "kept", "theirs");
        const fs::path dir = root / "cache/com.velmora.desktop/webkit";
        c.plant(dir, elsewhere);
        // Asked before the call, which puts a real folder in the link's place.
        const bool was_link = fs::is_symlink(dir);
        auto made = create_own_dir(dir);
        if (c.error != nullptr) {
            ASSERT_FALSE(made);
            EXPECT_TRUE(made.error().ends_with(c.error)) << made.error();
            continue;
        }
        ASSERT_TRUE(made) << made.error();
        // symlink_status looks at the entry itself; is_directory on the bare path would also
        // accept a link to a folder.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
        EXPECT_EQ(mode(dir), 0700u);
        if (std::string_view(c.name).starts_with("absent")) {
            EXPECT_EQ(mode(dir.parent_path()), 0700u) << "a missing parent";
        }
        // What a link pointed to is left as it was.
        EXPECT_EQ(mode(elsewhere), 0755u);
        EXPECT_EQ(test::read_text(elsewhere / "kept"), "theirs");
        // Still just "kept": nothing was created inside, not even the "none" that the dangling
        // link named.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
        EXPECT_EQ(warnings.size(), was_link ? 1u : 0u);
    }
    // Has to come before the early return below, because sink points at a vector that ends with
    // this test.
    set_warning_sink(previous);
    if (::geteuid() != 0) return; // needs root to chown
    test::TempDir root;
    const fs::path theirs = root / "webkit";
    fs::create_directory(theirs);
    // The folder is sound except for its owner, so the refusal can only come from the ownership
    // check.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto refused = create_own_dir(theirs);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().ends_with("belongs to another user")) << refused.error();
}

} // namespace
} // namespace vlm
