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

TEST(DataDir, Creation) {
    test::TempDir root;
    const auto dir = root / "a/b/com.velmora.desktop";
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(create_data_dir(dir));
    ::umask(old_mask);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(create_data_dir(dir)); // existing is fine

    test::write_text(root / "file", "x");
    auto blocked = create_data_dir(root / "file/sub");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory");
    EXPECT_FALSE(create_data_dir(root / "file"));
}

} // namespace
} // namespace vlm
