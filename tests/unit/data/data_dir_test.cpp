/*
 * Checks how the data directory's path is chosen from two optional base paths, and what
 * permissions the directory gets when it is made. The first test runs a table through
 * resolve_data_dir_from; the second calls create_data_dir inside a temporary root and reads the
 * mode bits back with stat.
 */
#include "core/data/data_dir.hpp"

#include "support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vlm {
namespace {

TEST(DataDir, Resolution) {
    struct Case {
        std::optional<std::string_view> xdg;
        std::optional<std::string_view> home;
        const char* expected; // nullptr: error
    };
    // An absolute xdg wins. Unset, empty or relative, it gives way to home plus .local/share, and
    // home must be absolute too: "rel" with "rel-home" is an error.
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
    // 07777 drops the file type but keeps setuid, setgid and sticky, so equality with 0700 also
    // shows those three are clear.
    auto mode = [](const std::filesystem::path& p) {
        struct stat info {};
        EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
        return info.st_mode & 07777;
    };
    // 0277 would leave even the owner without write access to what mkdir makes.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        const auto parent = root / ("umask-" + std::to_string(mask));
        const auto dir = parent / "share/com.velmora.desktop";
        // The umask belongs to the whole process, so it is put back before the ASSERT below can
        // leave the test.
        const mode_t old_mask = ::umask(mask);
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
    // The order matters: creating the child must leave its parent at 0755, and only naming that
    // parent as the target tightens it to 0700.
    ASSERT_TRUE(create_data_dir(existing / "child"));
    EXPECT_EQ(mode(existing), 0755u) << "a parent that exists is not the program's";
    ASSERT_TRUE(create_data_dir(existing));
    EXPECT_EQ(mode(existing), 0700u);

    // A regular file in the way fails both as a parent and as the target itself.
    test::write_text(root / "file", "x");
    auto blocked = create_data_dir(root / "file/sub");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory");
    EXPECT_FALSE(create_data_dir(root / "file"));
}

} // namespace
} // namespace vlm
