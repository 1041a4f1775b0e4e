/*
 * Converts the scanner setting between JSON text and a Settings value, and carries out the menu's
 * toggle. Text and file input go through the same reader, and a failure on either path yields a
 * default Settings, which is scanner off. The toggle computes one new value and hands it to the
 * live state, the file, the menu item and the page, in that order.
 */
#include "core/data/settings.hpp"

#include "core/base/config.hpp"
#include "core/data/app_state.hpp"
#include "core/data/files.hpp"
#include "core/data/json.hpp"

namespace vlm {
namespace {

// The object form is tried first, then the array form. So [true] reads as on, while [], [1] and
// [true,false] all read as off.
Settings read_settings(json::Value root) {
    if (auto object = root.get_object()) {
        auto [scanner] = object->find<1>({"scanner"});
        auto on = scanner.get_bool();
        return Settings{on && *on};
    }
    if (auto array = root.get_array()) {
        auto it = array->begin();
        if (it == array->end()) return {};
        auto on = (*it).get_bool();
        // The iterator advances only once the first element has proved to be a boolean; reaching
        // the end then shows it was the only one.
        if (!on || ++it != array->end()) return {};
        return Settings{*on};
    }
    return {};
}

} // namespace

Settings parse_settings(std::string_view text) {
    json::Document doc;
    auto root = doc.parse(text);
    if (!root) return {};
    return read_settings(*root);
}

Settings load_settings(const std::filesystem::path& dir) {
    json::Document doc;
    auto root = doc.load(dir / settings_file_name);
    if (!root) return {};
    return read_settings(*root);
}

std::string_view settings_text(Settings settings) {
    return settings.scanner ? R"({"scanner":true})" : R"({"scanner":false})";
}

Status save_settings(const std::filesystem::path& dir, Settings settings) {
    auto written = replace_file(dir / settings_file_name, settings_text(settings));
    if (!written) return std::unexpected("cannot save the settings: " + written.error());
    return {};
}

bool scanner_enabled(AppState& state) {
    auto settings = state.settings.lock();
    if (settings.broken()) return false;
    return settings->scanner;
}

namespace {

void toggle(AppState& state, Shell& shell) {
    const bool next = !scanner_enabled(state);
    {
        // The inner block ends the guard early, so the settings lock is not held while the file is
        // written.
        auto settings = state.settings.lock();
        if (!settings.broken()) settings->scanner = next;
    }
    (void)save_settings(state.dir, Settings{next});
    {
        auto item = state.scanner_item.lock();
        if (!item.broken() && *item != nullptr) (void)(*item)->set_checked(next);
    }
    // The script tests window.__vlm first, so a page that does not define it ignores the push.
    if (shell.has_window(config::main_label)) {
        (void)shell.evaluate_script(config::main_label,
                                    next ? "window.__vlm && window.__vlm.scanner(true)"
                                         : "window.__vlm && window.__vlm.scanner(false)");
    }
}

} // namespace

void toggle_scanner(AppState& state, Shell& shell) noexcept {
    // Called from the menu's C callback; the toggle is best effort and has no
    // one to report to. A lock held when something throws is marked broken.
    try {
        toggle(state, shell);
    } catch (...) {
    }
}

} // namespace vlm
