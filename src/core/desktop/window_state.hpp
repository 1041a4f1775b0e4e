#pragma once

// Window geometry that survives restarts: the file .window-state.json in the
// data directory, one record per window label, and the rules that keep a
// record current while the window lives.
//
// The file is written pretty-printed (two-space indentation, members in the
// order below) and read in any layout. Every member of a record is required
// with its exact type and range; one bad record, a doubled label or member, or
// anything that is not an object of objects makes the whole file read as no
// records.

#include "core/base/platform.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vlm {

inline constexpr std::string_view window_state_file_name = ".window-state.json";

struct WindowRecord {
    // The inner size in physical pixels: the size of the page (the web view),
    // which is what a user sizes the window for; the window is taller by its
    // menu bar. 0 = not known yet.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0; // outer top-left corner, screen coordinates
    std::int32_t y = 0;
    std::int32_t prev_x = 0; // x and y before the latest move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// Keyed by window label.
using WindowRecords = std::map<std::string, WindowRecord, std::less<>>;

// Reads the file's text; the error says what made it unreadable.
std::expected<WindowRecords, std::string> parse_window_records(std::string_view text);

// The file's text for `records`.
std::string window_records_text(const WindowRecords& records);

// The records in `file`; none when it is missing, unreadable or damaged.
WindowRecords load_window_records(const std::filesystem::path& file);

// Writes `file` whole, creating its directory when missing: the text goes to a
// new ".window-state.tmp.XXXXXX" beside it (replace_file), is flushed to disk and
// renamed over the file, so a crash never leaves a torn file. The error names
// the file or directory: "cannot save the window geometry: /d/.window-state.json:
// No space left on device".
Status save_window_records(const std::filesystem::path& file, const WindowRecords& records);

// What the shell observes of a window at one moment.
struct WindowSnapshot {
    std::uint32_t inner_width = 0; // the page's size, as in the record
    std::uint32_t inner_height = 0;
    std::int32_t outer_x = 0;
    std::int32_t outer_y = 0;
    // False where the display server tells a window nothing of its position
    // (Wayland): outer_x/outer_y then mean nothing.
    bool has_position = true;
    bool maximized = false;
    bool minimized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
};

// The whole refresh (when a window is asked to close, and at exit): the state
// flags always; size and position only while the window is neither maximized,
// full screen nor minimized; never a zero width or height; the position only
// where the display server reports one. So a maximized or full-screen window's
// record keeps its normal geometry, and a session without positions keeps the
// one another session stored.
void refresh_record(WindowRecord& record, const WindowSnapshot& window);

// A move to (window.outer_x, window.outer_y): the old position goes to prev_x
// and prev_y. Ignored while the window is minimized, and also while it is
// maximized or full screen, whose position is not the one to come back to,
// and where there is no position. A report of the same position is no move.
void record_move(WindowRecord& record, const WindowSnapshot& window);

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Where to put a window of the record's size whose stored corner is
// (record.x, record.y), given the monitors' rectangles. The stored position is
// kept while the window's title band (its top 32 rows, at least 64 columns of
// it) lies on a monitor; otherwise the window moves onto the monitor nearest to
// it, as far inside as it fits. No monitors: the stored position.
ScreenPoint place_on_screens(const WindowRecord& record, std::span<const ScreenRect> monitors);

} // namespace vlm
