#pragma once

#include "core/base/platform.hpp"

#include <gio/gio.h>

namespace vlm::shell {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
class Notifier {
  public:
    Notifier() = default;
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Hands the notification to the bus without waiting for the server's answer;
    // fails when there is no session bus to hand it to.
    Status show(std::string_view title, std::string_view body);

  private:
    GDBusConnection* bus_ = nullptr;
};

} // namespace vlm::shell
