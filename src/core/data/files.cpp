#include "core/data/files.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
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

std::expected<std::size_t, ReadFailure> read_file(const std::filesystem::path& file,
                                                  std::size_t max_bytes, std::size_t padding,
                                                  ByteBuffer& buffer) {
    // O_NONBLOCK so that a FIFO in the file's place cannot stall us; it has no
    // effect on reads of a regular file.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        return std::unexpected(
            ReadFailure{error == ENOENT ? ReadFailure::Kind::missing : ReadFailure::Kind::failed,
                        system_error_text(error)});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(ReadFailure{ReadFailure::Kind::failed, system_error_text(errno)});
    }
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
            return std::unexpected(
                ReadFailure{ReadFailure::Kind::failed, system_error_text(errno)});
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

std::filesystem::path temporary_path(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    tmp.replace_extension(".tmp");
    return tmp;
}

Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path tmp = temporary_path(file);
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(system_error_text(errno));

    auto fail = [&](int error) -> Status {
        fd.close();
        ::unlink(tmp.c_str());
        return std::unexpected(system_error_text(error));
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
    if (fd.close() != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(system_error_text(error));
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) return std::unexpected(system_error_text(errno));
    return {};
}

} // namespace vlm
