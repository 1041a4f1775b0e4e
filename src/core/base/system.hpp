#pragma once

// The few pieces of POSIX plumbing every part that talks to the system shares:
// a descriptor that closes itself, and the system's words for an errno value.

#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace vlm {

// Owns one file descriptor (or none, -1) and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Hands the descriptor over; this one then owns none.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the one owned (its error ignored) and takes `fd`.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and returns close's result (0, or -1 with errno set): after
    // writing, that error is the last word on whether the data arrived.
    int close() noexcept { return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1)); }

  private:
    int fd_ = -1;
};

// The system's description of an errno value ("No space left on device").
std::string system_error_text(int error_number);

// "<what>: <the system's description>".
std::string system_error_text(std::string_view what, int error_number);

} // namespace vlm
