#pragma once

// The web engine's context: where site data lives, the local scheme, the
// store's certificate, downloads, and WebDriver automation when asked for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace vlm::shell {

class WebContext {
  public:
    static std::expected<std::unique_ptr<WebContext>, std::string> create(bool automation);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_; }
    // The view an automation session drives: the main window's.
    void set_automation_view(WebKitWebView* view) { automation_view_ = view; }
    WebKitWebView* automation_view() const { return automation_view_; }

  private:
    WebContext() = default;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* automation_view_ = nullptr;
};

// Every window's icon unless it sets its own.
void set_default_window_icon(std::span<const std::uint8_t, 4096> rgba);

} // namespace vlm::shell
