/*
 * Hands a warning to the installed sink if there is one, else writes it to stderr as one prefixed
 * line. The sink pointer is the only shared state; being atomic, it can be swapped while other
 * threads warn.
 */
#include "core/base/warning.hpp"

#include "core/base/config.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include <unistd.h>

namespace vlm {
namespace {

std::atomic<WarningSink> sink{nullptr};

void write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        // A short count leaves the rest for the next round; an interrupted call is retried.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void warn(std::string_view message) noexcept {
    if (WarningSink to = sink.load()) {
        to(message);
        return;
    }
    try {
        std::string line(config::package_name);
        line.append(": ").append(message).push_back('\n');
        write_all(STDERR_FILENO, line);
    } catch (...) {
        // Out of memory: the warning is lost, the caller goes on.
    }
}

WarningSink set_warning_sink(WarningSink next) noexcept {
    return sink.exchange(next);
}

} // namespace vlm
