#pragma once

// The one window, `main`: a GtkWindow holding the menu bar and the web view,
// with the navigation and new-window hooks in force from its first load.

#include "shell/browsing_keys.hpp"
#include "shell/load_failure.hpp"
#include "shell/signal.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vlm::shell {

class InvokeBridge;

struct WindowHooks {
    // Returns true to let a navigation proceed (frames included).
    std::function<bool(std::string_view url)> navigation;
    // Called once for every request to open another window; none is ever opened.
    std::function<void(std::string_view url)> new_window;
};

struct WindowOptions {
    std::string title;
    std::string start_page;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    std::string document_start_script; // top frame only
    bool automation = false;           // the view is driven by WebDriver
    int zoom_percent = 100;            // the page zoom to start with
    std::function<void(int percent)> zoom_changed;
};

class MainWindow {
  public:
    static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(WebKitWebContext* context, const WindowOptions& options, WindowHooks hooks,
           InvokeBridge& bridge, GtkWidget* menu_bar, GtkAccelGroup* accelerators);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    // How much taller than its page the window is, in logical pixels.
    int menu_bar_height() const;
    // Shows the window and starts loading the start page; the page shows once it has loaded.
    void show();
    // Raises the window and puts the keyboard focus in its page.
    void focus_page();

  private:
    MainWindow() = default;
    // Signal handlers.
    gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) noexcept;
    GtkWidget* create_requested(WebKitNavigationAction* action);
    void load_changed(WebKitLoadEvent event);
    void first_load_changed(WebKitLoadEvent event);
    void page_loaded(WebKitLoadEvent event);
    void focus_in_document();
    void destroyed();
    void close_requested();

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

    GtkWindow* window_ = nullptr; // owned by GTK's toplevel list until destroyed
    WebKitWebView* view_ = nullptr;
    GtkWidget* menu_bar_ = nullptr; // owned by the window
    WindowHooks hooks_;
    std::string start_page_;
    std::unique_ptr<LoadFailurePage> failure_page_;
    std::unique_ptr<BrowsingKeys> keys_;
    SignalConnection policy_, create_, trace_, destroy_, first_load_, loads_, close_;
};

} // namespace vlm::shell
