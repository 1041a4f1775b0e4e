#pragma once

#include "core/base/platform.hpp"
#include "shell/glib_ptr.hpp"

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace vlm::shell {

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. The bus and what the server can do (does it render markup in a body?)
// are found out in the background; a notification handed over before that is
// known is sent as soon as it is, in order.
class Notifier {
  public:
    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Starts connecting to the session bus; show() does too if need be.
    void start();

    // Hands the notification over without waiting for the server's answer;
    // fails when there is no session bus to hand it to.
    Status show(std::string_view title, std::string_view body);

    // Public for the trampolines.
    void connected(GDBusConnection* bus, GErrorPtr error);
    void answered(GVariantPtr capabilities);

  private:
    enum class State { idle, connecting, asking, ready, failed };
    void ask();
    void send(const std::string& title, const std::string& body);

    State state_ = State::idle;
    GObjectPtr<GCancellable> cancel_;
    GObjectPtr<GDBusConnection> bus_;
    std::string failure_; // why there is no bus
    bool known_ = false;  // the server has said what it can do
    bool markup_ = false; // and it renders markup in bodies
    std::vector<std::pair<std::string, std::string>> waiting_;
};

} // namespace vlm::shell
