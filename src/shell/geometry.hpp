#pragma once

// Window geometry persistence on GTK: stored records are applied when a window
// is created, kept current while it lives, and written when the program exits.

#include "core/desktop/window_state.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vlm::shell {

class WindowGeometry {
  public:
    WindowGeometry() = default;
    ~WindowGeometry();
    WindowGeometry(const WindowGeometry&) = delete;
    WindowGeometry& operator=(const WindowGeometry&) = delete;

    // Reads the stored records; a missing or damaged file means none.
    void load(const std::filesystem::path& file);
    // Applies the window's stored record, if any, and tracks it from now on.
    // Call before the window is shown.
    void attach(GtkWindow* window, const std::string& label);
    // Refreshes the records of the windows still open and writes the file;
    // a failure is said on stderr.
    void save();

    // Public for the signal trampolines.
    struct Tracked {
        WindowGeometry* owner;
        GtkWindow* window; // cleared when the window is destroyed
        std::string label;
        std::vector<gulong> handlers;
    };
    void observe(Tracked& tracked, bool whole);

  private:
    std::filesystem::path file_;
    bool loaded_ = false;
    WindowRecords records_;
    std::vector<std::unique_ptr<Tracked>> windows_;
};

} // namespace vlm::shell
