#pragma once

// The program's main loop, and the one way other threads reach it: work is
// always queued to the loop, never run on the caller's thread (GTK may only be
// touched on the main thread, even before the loop runs or after it ended), and
// work still queued when the quit begins is dropped.

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vlm::shell {

class MainLoop {
  public:
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs the loop on the calling (main) thread until quit().
    void run();
    // Begins the quit: the loop ends after the event being handled, and work
    // queued by post() is dropped from now on. Main thread; a second call is
    // harmless.
    void quit();
    bool quitting() const { return !open_->load(); }

    // Queues `work` for the main thread. Any thread.
    void post(std::function<void()> work);

  private:
    GMainLoop* loop_;
    // Shared with every queued job, which may outlive this object unrun.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace vlm::shell
