#include "core/data/files.hpp"

#include "core/base/system.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace {

// Failures that say nothing about the file, only about the moment.
ReadFailure failure(int error) {
    ReadFailure::Kind kind = ReadFailure::Kind::failed;
    if (error == ENOENT) kind = ReadFailure::Kind::missing;
    if (error == ENOMEM || error == EMFILE || error == ENFILE || error == ENOBUFS)
        kind = ReadFailure::Kind::resources;
    return ReadFailure{kind, system_error_text(error)};
}

bool grow(ByteBuffer& buffer, std::size_t needed) {
    if (needed <= buffer.capacity) return true;
    std::size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
    while (capacity < needed)
        capacity *= 2;
    buffer.data = std::make_unique_for_overwrite<char[]>(capacity);
    buffer.capacity = capacity;
    return true;
}

} // namespace

std::string file_text(const std::filesystem::path& file) {
    std::string text = file.string();
    const char* home = std::getenv("HOME");
    const std::string_view prefix = home ? home : "";
    if (prefix.size() > 1 && prefix.starts_with('/') && text.starts_with(prefix) &&
        text.size() > prefix.size() && text[prefix.size()] == '/' && !prefix.ends_with('/'))
        text.replace(0, prefix.size(), "~");
    return text;
}

std::string file_error_text(const std::filesystem::path& file, int error_number) {
    return file_text(file) + ": " + system_error_text(error_number);
}

std::expected<std::size_t, ReadFailure> read_file(const std::filesystem::path& file,
                                                  std::size_t max_bytes, std::size_t padding,
                                                  ByteBuffer& buffer) {
    // O_NONBLOCK so that a FIFO in the file's place cannot stall us; it has no
    // effect on reads of a regular file.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(failure(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(failure(errno));
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(ReadFailure{ReadFailure::Kind::unsuitable, "not a regular file"});
    }
    const auto expected_size = static_cast<std::size_t>(info.st_size);
    if (expected_size > max_bytes) {
        return std::unexpected(ReadFailure{ReadFailure::Kind::unsuitable, "file too large"});
    }

    // The size may change under us; read until end of file, within the limit.
    grow(buffer, expected_size + 1 + padding);
    std::size_t length = 0;
    for (;;) {
        if (length + 1 + padding > buffer.capacity) {
            if (length > max_bytes) break;
            ByteBuffer bigger;
            grow(bigger, length + 1 + padding);
            std::memcpy(bigger.data.get(), buffer.data.get(), length);
            buffer = std::move(bigger);
        }
        const ssize_t got =
            ::read(fd.get(), buffer.data.get() + length, buffer.capacity - padding - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure(errno));
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length > max_bytes) {
        return std::unexpected(ReadFailure{ReadFailure::Kind::unsuitable, "file too large"});
    }
    std::memset(buffer.data.get() + length, 0, padding);
    return length;
}

std::string temporary_prefix(const std::filesystem::path& file) {
    std::filesystem::path name = file.filename();
    name.replace_extension(".tmp");
    return name.string();
}

namespace {

constexpr std::string_view suffix_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_length = 6;

// Whether `name` is one of our temporary files for `prefix`: the prefix alone
// (the fixed name of earlier versions) or followed by "." and a suffix.
bool is_temporary(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    if (name.empty()) return true;
    if (name.size() != 1 + suffix_length || name.front() != '.') return false;
    return name.find_first_not_of(suffix_chars, 1) == std::string_view::npos;
}

// Seconds after its last write that a temporary file counts as left behind
// where the file system cannot lock it.
constexpr std::time_t leftover_age_without_locks = 600;

// A save holds an exclusive flock on its temporary file from before anyone can
// tell it from a leftover until after the rename, so a temporary file that can
// be locked is one whose writer has gone (killed mid-save): the kernel drops a
// dead process's locks. Only those are removed; another copy's save in progress
// is left alone. unlink removes a link, never what it points to, and a link is
// never a file in progress.
void remove_leftover(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) ::unlink(file.c_str());
        return;
    }
    struct stat locked {};
    if (::fstat(fd.get(), &locked) != 0) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return; // a save in progress
        // A file system without locks: only what no save can still be writing.
        if (std::time(nullptr) - locked.st_mtime < leftover_age_without_locks) return;
    }
    // Still the file that was looked at, not one that took the name since.
    struct stat named {};
    if (::lstat(file.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino)
        ::unlink(file.c_str());
}

// Removes what interrupted saves left behind, so that kills mid-save cannot
// fill the disk.
void remove_leftovers(const std::filesystem::path& dir, std::string_view prefix) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        if (is_temporary(it->path().filename().native(), prefix)) remove_leftover(it->path());
    }
}

// Creates a new temporary file beside the target, 0600: never an existing file
// and never through a link someone placed at the name (O_EXCL fails on both).
// The file comes back locked (see remove_leftover).
std::expected<std::pair<std::filesystem::path, UniqueFd>, int>
create_temporary(const std::filesystem::path& dir, std::string_view prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[suffix_length];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return std::unexpected(errno);
        }
        std::string name(prefix);
        name.push_back('.');
        for (unsigned char r : random)
            name.push_back(suffix_chars[r % suffix_chars.size()]);
        std::filesystem::path path = dir / name;
        UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        // Until the lock is taken, another save may find the file unlocked and
        // remove it; it holds the lock while it looks, so once the lock is ours
        // the file either still has its name or is gone, and then a new one is made.
        // Where the file system has no locks the save goes on without one.
        while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && info.st_nlink == 0) continue;
        return std::pair{std::move(path), std::move(fd)};
    }
    return std::unexpected(EEXIST);
}

} // namespace

Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    const std::string prefix = temporary_prefix(file);
    remove_leftovers(dir, prefix);
    auto created = create_temporary(dir, prefix);
    if (!created) return std::unexpected(file_error_text(file, created.error()));
    const std::filesystem::path tmp = std::move(created->first);
    UniqueFd fd = std::move(created->second);

    // Every failure from here on removes the temporary file.
    auto fail = [&](int error) -> Status {
        ::unlink(tmp.c_str());
        return std::unexpected(file_error_text(file, error));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Without the flush, a power cut after the rename can leave an empty or torn
    // file under the real name on file systems that reorder metadata and data.
    // fsync also reports any error of the writes, which close would otherwise be
    // the last to tell.
    if (::fsync(fd.get()) != 0) return fail(errno);
    // rename replaces a link at `file` itself, never the file it points to. The
    // file stays open, and so locked, until it has its real name.
    if (::rename(tmp.c_str(), file.c_str()) != 0) return fail(errno);
    return {};
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace vlm
