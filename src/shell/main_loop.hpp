#pragma once

// The program's main loop, and the one way other threads reach it: work is
// always queued to the loop, never run on the caller's thread (GTK may only be
// touched on the main thread, even before the loop runs or after it ended), and
// work still queued when the quit begins is dropped.

#include "shell/glib_ptr.hpp"

#include <glib.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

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
    void post(std::function<void()> work) { post(std::move(work), G_PRIORITY_DEFAULT); }
    // Queues `work` ahead of everything else waiting: the start-up's first step.
    void post_first(std::function<void()> work) { post(std::move(work), G_PRIORITY_HIGH); }

    // Quits when the process gets one of `signals` (a session that ends, Ctrl+C).
    void quit_on(std::initializer_list<int> signals);

  private:
    void post(std::function<void()> work, int priority);
    gboolean signalled();

    GlibPtr<GMainLoop, g_main_loop_unref> loop_;
    std::vector<guint> signal_sources_;
    // Shared with every queued job, which may outlive this object unrun.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace vlm::shell
