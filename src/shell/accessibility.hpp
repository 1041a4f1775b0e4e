#pragma once

// What assistive technology reads of the program as a whole.

namespace vlm::shell {

// Names the application on the accessibility bus after g_get_application_name().
// GTK names it after the program name, which stays the identifier that the
// desktop entry matches (the X11 class, the Wayland app_id). After gtk_init.
void name_application_for_screen_readers();

} // namespace vlm::shell
