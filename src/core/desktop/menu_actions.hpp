#pragma once

// What a click on one of the program's menu items does. Best effort
// throughout: a missing main window or a refused shell request makes an
// action do nothing, silently.

#include "core/base/platform.hpp"
#include "core/data/app_state.hpp"
#include "core/data/settings.hpp"

#include <string_view>

namespace vlm::menu {

struct MenuContext {
    Shell& shell;
    AppState& state;
    // The scanner item's action.
    void (*toggle)(AppState&, Shell&) = &toggle_scanner;
};

// Dispatches on the exact item id (byte for byte, case-sensitive). Ids that are
// not the program's (a standard item's, say) do nothing.
void handle_menu_event(std::string_view id, MenuContext& context);

// Moves window "main" to `path` (beginning with "/") on the site and focuses
// it, the focus even when the navigation was refused. Nothing without the window.
void navigate_site(Shell& shell, std::string_view path);

} // namespace vlm::menu
