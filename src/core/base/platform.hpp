#pragma once

// What the core needs from the desktop: a handful of window, opener and
// notifier operations. The GTK adapter implements them; tests fake them.

#include <expected>
#include <string>
#include <string_view>

namespace vlm {

using Status = std::expected<void, std::string>;

class Shell {
  public:
    virtual ~Shell() = default;

    // Window operations by label. Each fails (with a text) when the window is absent.
    virtual bool has_window(std::string_view label) const = 0;
    virtual Status navigate(std::string_view label, std::string_view url) = 0;
    virtual Status evaluate_script(std::string_view label, std::string_view script) = 0;
    virtual Status focus(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;

    // Hands a URL to the system's default handler for its scheme.
    virtual Status open_url(std::string_view url) = 0;

    // Hands a notification to the desktop's notification service; returns once
    // it was handed over, not when (or whether) it was shown.
    virtual Status show_notification(std::string_view title, std::string_view body) = 0;
};

// The scanner check item of the menu, whose mark the toggle sets.
class CheckItem {
  public:
    virtual ~CheckItem() = default;
    virtual Status set_checked(bool checked) = 0;
};

} // namespace vlm
