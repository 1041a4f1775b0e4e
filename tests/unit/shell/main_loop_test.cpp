// Work handed to the main loop from another thread runs on the loop's thread,
// whenever it was posted, and not at all once the quit has begun.

#include "shell/main_loop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using vlm::shell::MainLoop;

// Posts from a thread of its own, and waits until the post has returned.
void post_from_another_thread(MainLoop& loop, std::function<void()> work) {
    std::thread([&] { loop.post(std::move(work)); }).join();
}

TEST(MainLoop, WorkPostedBeforeTheLoopRunsWaitsForItOnItsThread) {
    MainLoop loop;
    const auto main_thread = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    // Nobody runs the loop yet: the poster must not run the work itself.
    post_from_another_thread(loop, [&] { ran_on.push_back(std::this_thread::get_id()); });
    post_from_another_thread(loop, [&] { ran_on.push_back(std::this_thread::get_id()); });
    EXPECT_TRUE(ran_on.empty());

    loop.post([&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(ran_on, (std::vector{main_thread, main_thread}));
}

TEST(MainLoop, WorkIsDroppedOnceTheQuitHasBegun) {
    MainLoop loop;
    int ran = 0;
    post_from_another_thread(loop, [&] { ++ran; }); // queued, then the quit comes first
    loop.post([&] {
        loop.quit();
        post_from_another_thread(loop, [&] { ++ran; }); // during the quit
    });
    // The first job was queued before the quitting one and runs; what follows
    // the quit does not, even though the default context still has it.
    loop.run();
    EXPECT_EQ(ran, 1);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loop.quitting());
}

TEST(MainLoop, AQuitBeforeTheLoopRunsDropsWhatWasQueued) {
    MainLoop loop;
    int ran = 0;
    post_from_another_thread(loop, [&] { ++ran; });
    loop.quit();
    loop.run(); // returns at once
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran, 0);
}

} // namespace
