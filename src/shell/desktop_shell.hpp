#pragma once

// The core's view of the desktop: window operations by label, the URL opener
// and the notification facility, on GTK and WebKitGTK; and the main loop.

#include "core/base/platform.hpp"
#include "shell/main_loop.hpp"
#include "shell/notifier.hpp"
#include "shell/signal.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vlm::shell {

class MainWindow;

class DesktopShell final : public Shell {
  public:
    DesktopShell() = default;

    // The window known by the label "main"; cleared when it is destroyed, which
    // ends the program.
    void set_main(MainWindow* window);
    MainWindow* main_window() const { return main_; }
    MainLoop& loop() { return loop_; }
    // Connects the notifications to the session bus, in the background.
    void start_notifications() { notifier_.start(); }

    bool has_window(std::string_view label) const override;
    Status navigate(std::string_view label, std::string_view url) override;
    Status evaluate_script(std::string_view label, std::string_view script) override;
    Status focus(std::string_view label) override;
    // Focuses with the token a second launch's launcher gave it: a Wayland
    // compositor hands the focus over only for such a token, and on X11 it
    // carries the launch's time and ends the launcher's busy cursor.
    Status focus(std::string_view label, const std::string& activation_token);
    Status unminimize(std::string_view label) override;
    Status open_url(std::string_view url) override;
    Status show_notification(std::string_view title, std::string_view body) override;

  private:
    MainWindow* find(std::string_view label) const;
    void main_window_destroyed();

    MainLoop loop_;
    Notifier notifier_;
    MainWindow* main_ = nullptr;
    SignalConnection main_destroyed_;
};

} // namespace vlm::shell
