// Fuzzes the reader of .window-state.json (whatever the disk holds) and the
// placement of a stored position on the monitors.
//
// Input starting with byte 0: a record's size and corner and up to eight
// monitor rectangles as raw 32-bit values. Anything else: the file's text.

#include "core/desktop/window_state.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

template <class T>
bool take(const std::uint8_t*& p, const std::uint8_t* end, T& out) {
    if (static_cast<std::size_t>(end - p) < sizeof(T)) return false;
    std::memcpy(&out, p, sizeof(T));
    p += sizeof(T);
    return true;
}

void placement(const std::uint8_t* p, const std::uint8_t* end) {
    vlm::WindowRecord r;
    if (!take(p, end, r.width) || !take(p, end, r.height) || !take(p, end, r.x) ||
        !take(p, end, r.y))
        return;
    std::vector<vlm::ScreenRect> monitors;
    vlm::ScreenRect m;
    while (monitors.size() < 8 && take(p, end, m.x) && take(p, end, m.y) && take(p, end, m.width) &&
           take(p, end, m.height))
        monitors.push_back(m);
    vlm::ScreenPoint at = vlm::place_on_screens(r, monitors);
    if (at == vlm::ScreenPoint{r.x, r.y}) return;
    // A moved window's corner lies on some monitor.
    for (const auto& s : monitors) {
        if (s.width <= 0 || s.height <= 0) continue;
        if (at.x >= s.x && std::int64_t{at.x} < std::int64_t{s.x} + s.width && at.y >= s.y &&
            std::int64_t{at.y} < std::int64_t{s.y} + s.height)
            return;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0) {
        placement(data + 1, data + size);
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto records = vlm::parse_window_records(text);
    if (!records) return 0;
    auto back = vlm::parse_window_records(vlm::window_records_text(*records));
    if (!back || *back != *records) std::abort();
    return 0;
}
