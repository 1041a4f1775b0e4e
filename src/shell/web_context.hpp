#pragma once

// The web engine's context: the page's process's sandbox, where site data
// lives, the local scheme, the store's certificate, downloads, and WebDriver
// automation when asked for.

#include "core/base/platform.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"
#include "shell/website_data.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlm::shell {

class WebContext {
  public:
    // Website data goes below `data_dir`, in folders made here; without one,
    // or where they cannot be made, nothing is kept.
    static std::expected<std::unique_ptr<WebContext>, std::string>
    create(bool automation, const std::optional<std::filesystem::path>& data_dir);
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;
    ~WebContext();

    WebKitWebContext* context() const { return context_.get(); }
    // Whether the page's process runs in its sandbox.
    bool sandboxed() const { return sandboxed_; }
    // Readies the website data's cookie store; once the data folder exists,
    // before the first page loads.
    Status keep_website_data();
    // The view an automation session drives: the main window's.
    void set_automation_view(WebKitWebView* view) { automation_view_ = view; }

  private:
    class RefusedDownload;

    WebContext();
    void download_started(WebKitDownload* download);
    void automation_started(WebKitAutomationSession* session);
    WebKitWebView* automation_view();

    GObjectPtr<WebKitWebContext> context_;
    std::optional<WebsiteDataPaths> website_data_;
    WebKitWebView* automation_view_ = nullptr;
    bool sandboxed_ = false;
    std::vector<SignalConnection> connections_;
    std::vector<std::unique_ptr<RefusedDownload>> refused_;
};

// Every window's icon unless it sets its own: the icon theme's `name` at
// every size it has, or `fallback` (32 x 32 RGBA) where the theme has none
// (the program run from its build tree).
void set_default_window_icon(const char* name, std::span<const std::uint8_t, 4096> fallback);

} // namespace vlm::shell
