#pragma once

// The keys and mouse buttons of a browser window that the menu bar does not
// have: Back and Forward (Alt+Left/Right, the keyboard's and the mouse's back
// and forward buttons), F5 and Ctrl+F5 (past the cache), zoom (Ctrl+plus,
// Ctrl+=, keypad +, Ctrl+minus, Ctrl+0), Ctrl+P and F11. They are taken on the
// window before the page sees them, press and release, so none reaches the
// page as a character or a key event (a scanner never sends them). Backspace
// stays the page's: it never goes back.

#include "shell/printing.hpp"
#include "shell/signal.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

namespace vlm::shell {

class BrowsingKeys {
  public:
    // `zoom_percent` is the page zoom to start with; `zoom_changed` hears of
    // every change.
    BrowsingKeys(GtkWindow* window, WebKitWebView* view, int zoom_percent,
                 std::function<void(int percent)> zoom_changed);
    BrowsingKeys(const BrowsingKeys&) = delete;
    BrowsingKeys& operator=(const BrowsingKeys&) = delete;

    enum class Action {
        back,
        forward,
        reload,
        reload_past_cache,
        zoom_in,
        zoom_out,
        zoom_reset,
        print,
        full_screen,
    };

  private:
    gboolean key_pressed(GdkEventKey* event);
    gboolean key_released(GdkEventKey* event);
    gboolean button_pressed(GdkEventButton* event);
    gboolean button_released(GdkEventButton* event);
    void run(Action action);
    void zoom_to(int percent);

    GtkWindow* window_;
    WebKitWebView* view_;
    int zoom_percent_;
    std::function<void(int)> zoom_changed_;
    PagePrinter printer_;
    std::vector<guint16> held_; // keys whose press was ours, until released
    SignalConnection key_press_, key_release_, button_press_, button_release_;
};

} // namespace vlm::shell
