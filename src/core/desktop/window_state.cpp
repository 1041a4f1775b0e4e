/*
 * Turns window geometry records into JSON text and back, keeps a record current from snapshots of
 * its window, and picks a screen position that leaves the window reachable. Parsing text and
 * loading a file both go through read_records and read_record, but the first reports what is wrong
 * while the second answers any failure with an empty map. Saving builds the whole text before
 * replace_file puts it in place. The functions keep no state between calls: the caller owns the
 * records and passes them in. Placement only computes a point and leaves the record unchanged.
 */
#include "core/desktop/window_state.hpp"

#include "core/data/data_dir.hpp"
#include "core/data/files.hpp"
#include "core/data/json.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace vlm {
namespace {

json::Result<WindowRecord> read_record(json::Value value) {
    auto object = value.get_object();
    if (!object) return std::unexpected(std::move(object.error()));
    auto [width, height, x, y, prev_x, prev_y, maximized, visible, decorated, fullscreen] =
        object->find<10>({"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                          "decorated", "fullscreen"});
    WindowRecord r;
    // Read in member order, so the first bad member in that order is reported.
    auto u32 = [](const json::Field& f, std::uint32_t& out) -> std::optional<json::Error> {
        // The three readers share one convention: nullopt means success, and `out` is written only
        // then.
        auto v = f.get_uint32();
        if (!v) return std::move(v.error());
        out = *v;
        return std::nullopt;
    };
    auto i32 = [](const json::Field& f, std::int32_t& out) -> std::optional<json::Error> {
        auto v = f.get_int32();
        if (!v) return std::move(v.error());
        out = *v;
        return std::nullopt;
    };
    auto flag = [](const json::Field& f, bool& out) -> std::optional<json::Error> {
        auto v = f.get_bool();
        if (!v) return std::move(v.error());
        out = *v;
        return std::nullopt;
    };
    // The braced list is evaluated left to right and in full before the loop starts, so all ten
    // members are read even when the first is bad.
    for (auto error :
         {u32(width, r.width), u32(height, r.height), i32(x, r.x), i32(y, r.y),
          i32(prev_x, r.prev_x), i32(prev_y, r.prev_y), flag(maximized, r.maximized),
          flag(visible, r.visible), flag(decorated, r.decorated), flag(fullscreen, r.fullscreen)}) {
        if (error) return std::unexpected(std::move(*error));
    }
    return r;
}

std::expected<WindowRecords, std::string> read_records(json::Value root) {
    auto object = root.get_object();
    if (!object) return std::unexpected(object.error().text());
    WindowRecords records;
    for (json::Member member : *object) {
        auto record = read_record(member.value);
        // The label is added to the error here, because read_record sees only the value and cannot
        // tell which window it belongs to.
        if (!record) return std::unexpected(std::move(record.error()).in_member(member.key).text());
        // emplace leaves an existing key alone and returns false in `second`, which is how a label
        // given twice is noticed.
        if (!records.emplace(std::string(member.key), *record).second)
            return std::unexpected(json::Error{std::string(member.key), "given twice"}.text());
    }
    return records;
}

// Geometry of a few windows is a few hundred bytes; anything huge is not ours.
constexpr std::size_t max_file_bytes = 1 << 20;

} // namespace

std::expected<WindowRecords, std::string> parse_window_records(std::string_view text) {
    json::Document doc;
    auto root = doc.parse(text);
    if (!root) return std::unexpected(root.error().text());
    return read_records(*root);
}

std::string window_records_text(const WindowRecords& records) {
    json::Writer w(json::Writer::Style::pretty);
    w.begin_object();
    // The map iterates in label order, so equal records give the same text. The member names must
    // match the list in read_record, or the next load yields no records.
    for (const auto& [label, r] : records) {
        w.key(label).begin_object();
        w.key("width").unsigned_integer(r.width);
        w.key("height").unsigned_integer(r.height);
        w.key("x").integer(r.x);
        w.key("y").integer(r.y);
        w.key("prev_x").integer(r.prev_x);
        w.key("prev_y").integer(r.prev_y);
        w.key("maximized").boolean(r.maximized);
        w.key("visible").boolean(r.visible);
        w.key("decorated").boolean(r.decorated);
        w.key("fullscreen").boolean(r.fullscreen);
        w.end_object();
    }
    w.end_object();
    return w.take();
}

WindowRecords load_window_records(const std::filesystem::path& file) {
    json::Document doc;
    auto root = doc.load(file, max_file_bytes);
    // The error is dropped here and below, so a caller cannot tell a missing file from a damaged
    // one.
    if (!root) return {};
    auto records = read_records(*root);
    if (!records) return {};
    return std::move(*records);
}

Status save_window_records(const std::filesystem::path& file, const WindowRecords& records) {
    constexpr std::string_view failed = "cannot save the window geometry: ";
    // A bare file name has an empty parent path, so there is no directory to create.
    if (file.has_parent_path()) {
        auto made = create_data_dir(file.parent_path());
        if (!made) {
            return std::unexpected(std::string(failed) + file_text(file.parent_path()) + ": " +
                                   made.error());
        }
    }
    auto written = replace_file(file, window_records_text(records));
    if (!written) return std::unexpected(std::string(failed) + written.error());
    return {};
}

void refresh_record(WindowRecord& record, const WindowSnapshot& window) {
    record.maximized = window.maximized;
    record.visible = window.visible;
    record.decorated = window.decorated;
    record.fullscreen = window.fullscreen;
    // The flags above must be set before this return, or a maximized window would never be
    // recorded as maximized.
    if (window.maximized || window.fullscreen || window.minimized) return;
    // Width and height change only as a pair: a report of 800 by 0 leaves both old values.
    if (window.inner_width > 0 && window.inner_height > 0) {
        record.width = window.inner_width;
        record.height = window.inner_height;
    }
    if (!window.has_position) return;
    record.x = window.outer_x;
    record.y = window.outer_y;
}

void record_move(WindowRecord& record, const WindowSnapshot& window) {
    if (window.minimized || window.maximized || window.fullscreen || !window.has_position) return;
    // Without this check a repeated report would copy the current position into prev_x and prev_y
    // and lose the real previous one. Moving from (10, 10) to (50, 10) stores (10, 10) as
    // previous, and a second report of (50, 10) changes nothing.
    if (window.outer_x == record.x && window.outer_y == record.y) return;
    record.prev_x = record.x;
    record.prev_y = record.y;
    record.x = window.outer_x;
    record.y = window.outer_y;
}

namespace {

// Rectangles in 64-bit, so that no sum of 32-bit coordinates overflows.
struct Box {
    std::int64_t left, top, right, bottom;
};

Box box(const ScreenRect& r) {
    // Widening x before the addition keeps the sum in 64 bits; a negative width or height counts
    // as 0.
    return {r.x, r.y, std::int64_t{r.x} + std::max(r.width, 0),
            std::int64_t{r.y} + std::max(r.height, 0)};
}

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    // Spans that only touch share nothing: 0 to 100 and 90 to 200 overlap by 10, 0 to 100 and 100
    // to 200 by 0.
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Distance from a point to a box, squared (0 inside); in double, since the
// square of a 33-bit difference does not fit 64 bits.
double distance2(const Box& b, std::int64_t px, std::int64_t py) {
    auto dx = static_cast<double>(px < b.left ? b.left - px : (px > b.right ? px - b.right : 0));
    auto dy = static_cast<double>(py < b.top ? b.top - py : (py > b.bottom ? py - b.bottom : 0));
    return dx * dx + dy * dy;
}

std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

ScreenPoint place_on_screens(const WindowRecord& record, std::span<const ScreenRect> monitors) {
    const ScreenPoint stored{record.x, record.y};
    // A size of 0 means not known yet; counting it as 1 keeps the overlap needed below above zero.
    const std::int64_t w = std::max<std::int64_t>(record.width, 1);
    const std::int64_t h = std::max<std::int64_t>(record.height, 1);
    // A window smaller than the band must show its full height or width instead, since it could
    // never reach 32 rows or 64 columns.
    const std::int64_t band_h = std::min<std::int64_t>(h, 32);
    const std::int64_t need_w = std::min<std::int64_t>(w, 64);
    const Box window{record.x, record.y, record.x + w, record.y + h};

    const ScreenRect* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const ScreenRect& m : monitors) {
        if (m.width <= 0 || m.height <= 0) continue;
        const Box b = box(m);
        // One monitor must satisfy both conditions alone. On a monitor spanning 0 to 1920, an 800
        // wide window at x = 1856 shows exactly 64 columns and stays; at x = 1900 it shows 20 and
        // is moved.
        if (overlap(window.left, window.right, b.left, b.right) >= need_w &&
            overlap(window.top, window.top + band_h, b.top, b.bottom) >= band_h)
            return stored;
        // Measured from the window's centre, not its corner; on a tie the strict comparison keeps
        // the monitor listed first.
        const double d = distance2(b, window.left + w / 2, window.top + h / 2);
        if (d < best) {
            best = d;
            nearest = &m;
        }
    }
    // Also reached when every monitor listed has an empty size.
    if (nearest == nullptr) return stored;
    const Box b = box(*nearest);
    // As far inside as it fits; a window larger than the monitor keeps its
    // top-left corner (and so its title bar) on it.
    auto fit = [](std::int64_t pos, std::int64_t size, std::int64_t lo, std::int64_t hi) {
        // The lower bound is applied last so that it wins. On 0 to 1920, an 800 wide window at
        // 1900 goes to 1120; one 2500 wide would get -580 and is held at 0.
        return std::max(lo, std::min(pos, hi - size));
    };
    return {to_i32(fit(window.left, w, b.left, b.right)),
            to_i32(fit(window.top, h, b.top, b.bottom))};
}

} // namespace vlm
