#include "shell/accessibility.hpp"

#include <atk/atk.h>
#include <glib.h>

namespace vlm::shell {

void name_application_for_screen_readers() {
    // The root object's class asks g_get_prgname() on every read and ignores
    // atk_object_set_name(). Changing the program name instead would give every
    // window made later (About, printing) another app_id and class than the
    // main window's, so the root's one class answers with the product's name.
    AtkObject* root = atk_get_root();
    if (!root) return;
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* {
        return g_get_application_name();
    };
}

} // namespace vlm::shell
