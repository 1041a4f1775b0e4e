/*
 * Exercises replacing a file as a whole: the new text goes to a temporary file beside the target,
 * which is then renamed over it. The tests plant links, leftovers, a locked file and a directory
 * in the way, then check that the target holds either its old or its new text and which temporary
 * files remain. A lock on the temporary file tells a save in progress from a leftover. The last
 * test covers how paths are written in error texts, and it changes HOME and puts it back.
 */
#include "core/data/files.hpp"

#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace {

using test::names_starting;
using test::read_text;
using test::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

TEST(ReplaceFile, TemporaryNames) {
    // The folder is dropped and the last extension becomes .tmp. A leading dot belongs to the
    // name, so ".window-state.json" gives ".window-state.tmp".
    EXPECT_EQ(temporary_prefix("/d/saved.json"), "saved.tmp");
    EXPECT_EQ(temporary_prefix("/d/settings.json"), "settings.tmp");
    EXPECT_EQ(temporary_prefix("/d/.window-state.json"), ".window-state.tmp");
}

TEST(ReplaceFile, NeverWritesThroughALink) {
    struct Case {
        const char* name;
        const char* link; // placed in the directory, pointing at `victim`
        const char* victim;
    };
    // A link at the temporary name is removed without being followed, so "not-yet" never comes
    // into being. A link at saved.json is itself replaced by the rename, and its target keeps its
    // text.
    const Case cases[] = {
        {"a link at the temporary file's name", "saved.tmp", "victim"},
        {"a dangling link there", "saved.tmp", "not-yet"},
        {"the file itself a link", "saved.json", "victim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        write_text(dir / "victim", "precious");
        fs::create_symlink(dir / c.victim, dir / c.link);
        ASSERT_TRUE(replace_file(dir / "saved.json", "new"));
        EXPECT_FALSE(fs::is_symlink(dir / "saved.json"));
        EXPECT_EQ(read_text(dir / "saved.json"), "new");
        EXPECT_EQ(read_text(dir / "victim"), "precious");
        EXPECT_FALSE(fs::exists(dir / "not-yet"));
        EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
    }
}

TEST(ReplaceFile, TheNewFileIsPrivate) {
    test::TempDir dir;
    // With a mask of 0 the system takes no bits away, so the 0600 below must come from
    // replace_file itself.
    const mode_t old_mask = ::umask(0);
    write_text(dir / "saved.json", "old");
    auto replaced = replace_file(dir / "saved.json", "new");
    ::umask(old_mask);
    ASSERT_TRUE(replaced);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "saved.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ReplaceFile, AFailureLeavesNoTemporaryFile) {
    test::TempDir dir;
    // A file cannot be renamed over a directory, so the failure comes at the last step, when the
    // temporary file is already written and has to be cleaned up.
    fs::create_directories(dir / "saved.json" / "inside"); // the rename cannot replace it
    auto renamed = replace_file(dir / "saved.json", "new");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), (dir / "saved.json").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "saved.json" / "inside"));
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());

    fs::remove_all(dir / "saved.json");
    write_text(dir / "saved.json", "old");
    {
        // The new text is 22 bytes against a limit of 4, so this time the writing fails and not
        // the rename. The limit ends with the block, before the checks that follow.
        test::FileSizeLimit limit(4);
        auto written = replace_file(dir / "saved.json", "longer than four bytes");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), (dir / "saved.json").string() + ": File too large");
    }
    EXPECT_EQ(read_text(dir / "saved.json"), "old");
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
}

TEST(ReplaceFile, RemovesWhatInterruptedReplacesLeft) {
    test::TempDir dir;
    write_text(dir / "victim", "precious");
    // A leftover is the bare prefix, or the prefix, a dot and six letters or digits.
    // "saved.tmp.notes" has five and "saved.tmp.Ab12C!" a character that does not belong, so both
    // stay.
    for (const char* ours : {"saved.tmp", "saved.tmp.Ab12Cd", "saved.tmp.zzzzzz"})
        write_text(dir / ours, "left by a kill");
    // The name fits the pattern, so the link goes, but unlink removes only the link and the victim
    // keeps its text.
    fs::create_symlink(dir / "victim", dir / "saved.tmp.AAAAAA");
    // Not ours, or not a file that unlink removes: left alone.
    for (const char* other :
         {"saved.tmpx", "saved.tmp.notes", "saved.tmp.Ab12C!", "saved.tmp.", "settings.tmp.Ab12Cd"})
        write_text(dir / other, "someone else's");
    // The name fits with six characters after the dot, but unlink does not remove a directory.
    fs::create_directory(dir / "saved.tmp.dir123");

    ASSERT_TRUE(replace_file(dir / "saved.json", "new"));
    EXPECT_EQ(read_text(dir / "saved.json"), "new");
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"),
                ElementsAre("saved.tmp.", "saved.tmp.Ab12C!", "saved.tmp.dir123", "saved.tmp.notes",
                            "saved.tmpx"));
    // Checked apart, because this name does not start with the prefix listed above.
    EXPECT_TRUE(fs::exists(dir / "settings.tmp.Ab12Cd"));
}

// Two copies of the program save one file at the same moment: neither may take
// the other's temporary file away.
TEST(ReplaceFile, LeavesAnotherSavesFileInProgressAlone) {
    test::TempDir dir;
    // Another process's save, between creating its file and renaming it: it
    // holds the file locked.
    const fs::path theirs = dir / "saved.tmp.Xy34Zw";
    write_text(theirs, "half written");
    // flock locks belong to the open file, not to the process, so a second open in this same
    // process meets the lock just as another program's would.
    const int held = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The name fits a leftover's pattern, so the lock alone keeps the file from being removed.
    ASSERT_TRUE(replace_file(dir / "saved.json", "mine"));
    EXPECT_EQ(read_text(theirs), "half written");
    // Its writer gone (the kernel drops a dead process's locks): a leftover.
    ::close(held);
    ASSERT_TRUE(replace_file(dir / "saved.json", "mine again"));
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_EQ(read_text(dir / "saved.json"), "mine again");
}

TEST(ReplaceFile, SavesSideBySideAllSucceed) {
    test::TempDir dir;
    const fs::path file = dir / "saved.json";
    constexpr int savers = 3, saves = 200;
    std::vector<std::string> contents;
    // Each saver writes 64 KiB of its own letter, so a file mixed from two savers would equal none
    // of the contents.
    for (int i = 0; i < savers; ++i)
        contents.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));
    // Each thread writes only to its own slot, so no lock is needed; the slots are read after the
    // threads have ended.
    std::vector<int> refused(savers, 0);
    std::vector<std::string> last_error(savers);
    {
        // A jthread joins when it is destroyed, so leaving this block waits for the savers. The
        // vectors they use are declared outside it and outlive them.
        std::vector<std::jthread> threads;
        for (int i = 0; i < savers; ++i) {
            // i is copied because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, i] {
                for (int n = 0; n < saves; ++n) {
                    if (auto saved = replace_file(file, contents[i]); !saved) {
                        ++refused[i];
                        last_error[i] = saved.error();
                    }
                }
            });
        }
    }
    for (int i = 0; i < savers; ++i)
        EXPECT_EQ(refused[i], 0) << "saver " << i << ": " << last_error[i];
    const auto text = read_text(file);
    ASSERT_TRUE(text);
    // Which saver comes last is left to chance, so any one of the contents will do, provided it is
    // whole.
    EXPECT_TRUE(std::find(contents.begin(), contents.end(), *text) != contents.end());
    EXPECT_THAT(names_starting(dir.path(), "saved.tmp"), IsEmpty());
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// Error texts may reach a page: the home folder is written "~", so the user's
// name stays on the computer.
TEST(FileText, TheHomeFolderIsWrittenAsATilde) {
    const char* saved = std::getenv("HOME");
    // Copied at once, since setenv may invalidate the text getenv points to. After the loop, the
    // pointer serves only to tell whether HOME was set.
    const std::string old = saved ? saved : "";
    struct Case {
        const char* home;
        std::string_view file, text;
    };
    // The home folder must match up to a slash: /home/anakin begins with /home/ana but is another
    // folder. A home that is empty, is "/" or ends in a slash shortens nothing.
    const Case cases[] = {
        {"/home/ana", "/home/ana/.local/share/com.velmora.desktop/saved.json",
         "~/.local/share/com.velmora.desktop/saved.json"},
        {"/home/ana", "/home/anakin/saved.json", "/home/anakin/saved.json"},
        {"/home/ana", "/srv/data/saved.json", "/srv/data/saved.json"},
        {"/home/ana/", "/home/ana/saved.json", "/home/ana/saved.json"},
        {"/", "/saved.json", "/saved.json"},
        {"", "/home/ana/saved.json", "/home/ana/saved.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(file_text(c.file), c.text);
    }
    // HOME is still empty from the last case, so the path appears in full here.
    EXPECT_EQ(file_error_text("/home/ana/x", ENOSPC), "/home/ana/x: No space left on device");
    if (saved)
        ::setenv("HOME", old.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
} // namespace vlm
