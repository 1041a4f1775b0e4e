/*
 * Checks that warn() writes prefixed lines to stderr by default and hands the bare text to a sink
 * while one is set.
 */
#include "core/base/warning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What warn() writes to stderr, taken through a pipe in place of descriptor 2.
std::string stderr_of(void (*work)()) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Nothing reads the pipe until work() returns, so its output must fit in the pipe's buffer.
    work();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The loop ends at end of file, which needs every write end closed: restoring descriptor 2
    // above closed the last one.
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

// At namespace scope so that the sink's lambda reaches it without a capture.
std::vector<std::string> taken;

TEST(Warning, OneLineWithTheProgramsNameOnStderrOrToTheSink) {
    EXPECT_EQ(stderr_of([] {
                  vlm::warn(
                      "cannot save the window geometry: /d/.window-state.json: Is a directory");
                  vlm::warn("second");
              }),
              "vlm-desktop: cannot save the window geometry: /d/.window-state.json: Is a "
              "directory\nvlm-desktop: second\n");

    const vlm::WarningSink previous =
        vlm::set_warning_sink([](std::string_view line) { taken.emplace_back(line); });
    EXPECT_EQ(stderr_of([] { vlm::warn("taken"); }), "");
    EXPECT_EQ(taken, std::vector<std::string>{"taken"});
    // Without this, later warnings would still go to the sink.
    vlm::set_warning_sink(previous);
    EXPECT_EQ(stderr_of([] { vlm::warn("back"); }), "vlm-desktop: back\n");
}

} // namespace
