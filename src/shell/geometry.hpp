#pragma once

// Window geometry persistence on GTK: stored records are applied when a window
// is created, kept current while it lives, and written when the program exits.

#include "core/desktop/window_state.hpp"
#include "shell/signal.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlm::shell {

class WindowGeometry {
  public:
    WindowGeometry() = default;
    WindowGeometry(const WindowGeometry&) = delete;
    WindowGeometry& operator=(const WindowGeometry&) = delete;

    // Reads the stored records; a missing or damaged file means none.
    void load(const std::filesystem::path& file);
    // Applies the window's stored record, if any, and tracks it from now on.
    // Call before the window is shown. The record's size is the page's: the
    // window is taller by `above_page()` logical pixels (its menu bar).
    void attach(GtkWindow* window, const std::string& label, std::function<int()> above_page);
    // Refreshes the records of the windows still open and writes the file;
    // a failure is said on stderr.
    void save();

  private:
    // A window whose record is kept current from its events.
    struct Tracked {
        Tracked(WindowGeometry& owner, GtkWindow* window, std::string label,
                std::function<int()> above_page);
        gboolean changed(GdkEvent*);
        gboolean state_changed(GdkEventWindowState*);
        gboolean closing(GdkEvent*);
        void destroyed();
        gboolean settled();

        WindowGeometry& owner;
        GtkWindow* window; // cleared when the window is destroyed
        std::string label;
        std::function<int()> above_page;
        SignalConnection connections[4];
        SourceId pending; // a change not yet recorded
    };
    void observe(Tracked& tracked, bool whole);

    std::filesystem::path file_;
    bool loaded_ = false;
    WindowRecords records_;
    std::vector<std::unique_ptr<Tracked>> windows_;
};

} // namespace vlm::shell
