#include "shell/main_loop.hpp"

#include "shell/signal.hpp"

#include <glib-unix.h>

namespace vlm::shell {
namespace {

struct Job {
    std::shared_ptr<std::atomic<bool>> open;
    std::function<void()> work;
};

gboolean run_job(gpointer data) noexcept {
    auto* job = static_cast<Job*>(data);
    if (job->open->load()) {
        try {
            job->work();
        } catch (...) {
            // Nothing posted may end the program; the work is best effort.
        }
    }
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) noexcept {
    delete static_cast<Job*>(data);
}

} // namespace

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

MainLoop::~MainLoop() {
    open_->store(false);
    for (guint source : signal_sources_)
        g_source_remove(source);
}

void MainLoop::run() {
    if (!quitting()) g_main_loop_run(loop_.get());
}

void MainLoop::quit() {
    open_->store(false);
    g_main_loop_quit(loop_.get());
}

void MainLoop::post(std::function<void()> work, int priority) {
    if (quitting()) return;
    // An idle source of the default context: it runs on the thread that runs
    // the loop, whoever attached it.
    g_idle_add_full(priority, run_job, new Job{open_, std::move(work)}, free_job);
}

void MainLoop::quit_on(std::initializer_list<int> signals) {
    for (int signal : signals)
        signal_sources_.push_back(g_unix_signal_add(signal, callback<&MainLoop::signalled>, this));
}

gboolean MainLoop::signalled() {
    quit();
    return G_SOURCE_CONTINUE;
}

} // namespace vlm::shell
