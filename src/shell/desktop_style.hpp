#pragma once

// The desktop's light or dark style, followed live: the settings portal's
// org.freedesktop.appearance color-scheme where a portal answers, GTK's own
// settings (the theme and gtk-application-prefer-dark-theme) otherwise. The
// portal's choice is handed to GTK as gtk-application-prefer-dark-theme, which
// the menu bar's theme follows and the web view gives its pages as
// prefers-color-scheme.

#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace vlm::shell {

class DesktopStyle {
  public:
    DesktopStyle() = default;
    ~DesktopStyle();
    DesktopStyle(const DesktopStyle&) = delete;
    DesktopStyle& operator=(const DesktopStyle&) = delete;

    // Asks the portal on the session bus, in the background. After gtk_init.
    void start();

    // Public for the trampolines.
    void connected(GDBusProxy* proxy);
    void read(GVariantPtr reply, GErrorPtr error, bool read_one);

  private:
    void portal_signal(gchar* sender, gchar* name, GVariant* parameters);
    void ask(const char* method);
    void follow(std::uint32_t color_scheme);

    GtkSettings* settings_ = nullptr; // GTK's, for the program's life
    bool own_preference_ = false;     // what GTK's settings said before the portal
    GObjectPtr<GCancellable> cancel_;
    GObjectPtr<GDBusProxy> portal_;
    SignalConnection changed_;
};

} // namespace vlm::shell
