/*
 * Turns a clicked item's id into a request to the shell or a scanner toggle. Fixed ids are
 * compared first, and what remains is looked up in the Go table. Results of shell requests are
 * dropped.
 */
#include "core/desktop/menu_actions.hpp"

#include "core/base/config.hpp"
#include "core/desktop/menu.hpp"
#include "core/policy/site.hpp"

#include <string>

namespace vlm::menu {

// Both conditions are settled before the window is touched, so a path that yields no URL does not
// move the focus either.
void navigate_site(Shell& shell, std::string_view path) {
    const bool has_main = shell.has_window(config::main_label);
    const auto url = policy::site_page_url(path);
    if (!has_main || !url) return;
    (void)shell.navigate(config::main_label, *url);
    (void)shell.focus(config::main_label);
}

void handle_menu_event(std::string_view id, MenuContext& context) {
    Shell& shell = context.shell;
    const bool has_main = shell.has_window(config::main_label);

    if (id == menu_id::reload) {
        if (has_main) (void)shell.evaluate_script(config::main_label, "location.reload()");
    } else if (id == menu_id::offline) {
        if (has_main) (void)shell.navigate(config::main_label, policy::local_offline_url());
    } else if (id == menu_id::scanner) {
        context.toggle(context.state, shell);
    } else if (id == menu_id::help_scanner) {
        navigate_site(shell, "/workspace/scan");
    } else if (id == menu_id::help_developer) {
        (void)shell.open_url(load_developer().portfolio);
    } else {
        // An id that matches no row falls out of the loop without effect.
        for (const GoRow& row : go_table) {
            if (row.id == id) {
                navigate_site(shell, row.path);
                break;
            }
        }
    }
}

} // namespace vlm::menu
