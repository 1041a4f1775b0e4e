#include "core/data/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace {

// Closes a descriptor on every path out of a scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the error, which matters after writing.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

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

std::string system_error_text(int error_number) {
    return std::system_category().message(error_number);
}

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
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(failure(errno));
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

// Removes what an interrupted save left behind, so that kills mid-save cannot
// fill the disk. unlink removes a link, never what it points to.
void remove_leftovers(const std::filesystem::path& dir, std::string_view prefix) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (is_temporary(name, prefix)) ::unlink(it->path().c_str());
    }
}

// Creates a new temporary file beside the target, 0600: never an existing file
// and never through a link someone placed at the name (O_EXCL fails on both).
std::expected<std::pair<std::filesystem::path, int>, int>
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
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return std::pair{std::move(path), fd};
        if (errno != EEXIST) return std::unexpected(errno);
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
    Fd fd(created->second);

    // Every failure from here on removes the temporary file.
    auto fail = [&](int error) -> Status {
        if (fd.get() >= 0) fd.close();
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
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    // rename replaces a link at `file` itself, never the file it points to.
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
