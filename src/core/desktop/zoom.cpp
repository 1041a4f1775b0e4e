/*
 * Moves a zoom percentage along the fixed, ascending list of steps and converts it to and from a
 * small JSON object. Text and file input both end in read(), so bad content falls back to the
 * default the same way from either source.
 */
#include "core/desktop/zoom.hpp"

#include "core/data/files.hpp"
#include "core/data/json.hpp"

#include <algorithm>

namespace vlm::zoom {
namespace {

bool is_step(std::int64_t percent) {
    return std::ranges::find(steps, percent) != steps.end();
}

int read(json::Value root) {
    auto object = root.get_object();
    if (!object) return default_percent;
    auto [percent] = object->find<1>({"percent"});
    auto value = percent.get_int64();
    // Compared as 64 bits before the cast, so a huge number cannot wrap into a valid step.
    return value && is_step(*value) ? static_cast<int>(*value) : default_percent;
}

} // namespace

int larger(int percent) {
    auto next = std::ranges::upper_bound(steps, percent);
    return next == steps.end() ? steps.back() : *next;
}

// The element before the lower bound is strictly smaller: 100 gives 90, 105 gives 100.
int smaller(int percent) {
    auto next = std::ranges::lower_bound(steps, percent);
    return next == steps.begin() ? steps.front() : *(next - 1);
}

int parse(std::string_view text) {
    json::Document doc;
    auto root = doc.parse(text);
    return root ? read(*root) : default_percent;
}

std::string text(int percent) {
    json::Writer w(json::Writer::Style::compact);
    w.begin_object();
    w.key("percent").integer(percent);
    w.end_object();
    return w.take();
}

int load(const std::filesystem::path& file) {
    json::Document doc;
    auto root = doc.load(file, 4096);
    return root ? read(*root) : default_percent;
}

Status save(const std::filesystem::path& file, int percent) {
    return replace_file(file, text(percent));
}

} // namespace vlm::zoom
