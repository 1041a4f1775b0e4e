/*
 * Carries out the core's window commands on the one main window, found by its label, and passes
 * URLs and notifications on to the opener and the notifier. Each window command looks the label up
 * first and returns an error when no window answers to it. Destroying the window clears the
 * pointer and quits the main loop, so later commands fail with that error instead of touching a
 * dead window.
 */
#include "shell/desktop_shell.hpp"

#include "core/base/config.hpp"
#include "shell/opener.hpp"
#include "shell/window.hpp"

#include <string>

namespace vlm::shell {
namespace {

std::unexpected<std::string> no_window(std::string_view label) {
    return std::unexpected("no window labelled " + std::string(label));
}

} // namespace

// Passing null forgets the window and leaves an empty connection in place of the "destroy"
// handler.
void DesktopShell::set_main(MainWindow* window) {
    main_ = window;
    main_destroyed_ = window ? connect_signal<&DesktopShell::main_window_destroyed>(
                                   window->window(), "destroy", this)
                             : SignalConnection();
}

// The desktop's default: the application ends when its last window closes.
void DesktopShell::main_window_destroyed() {
    main_ = nullptr;
    loop_.quit();
}

MainWindow* DesktopShell::find(std::string_view label) const {
    return label == config::main_label ? main_ : nullptr;
}

bool DesktopShell::has_window(std::string_view label) const {
    return find(label) != nullptr;
}

Status DesktopShell::navigate(std::string_view label, std::string_view url) {
    MainWindow* w = find(label);
    if (!w) return no_window(label);
    // The copy supplies the terminating NUL that the C call needs and a string_view does not
    // promise.
    webkit_web_view_load_uri(w->view(), std::string(url).c_str());
    return {};
}

Status DesktopShell::evaluate_script(std::string_view label, std::string_view script) {
    MainWindow* w = find(label);
    if (!w) return no_window(label);
    // The length is passed along, so the script needs no terminating NUL. With no callback given,
    // success means only that the script was handed over; its result and errors are not reported.
    webkit_web_view_evaluate_javascript(w->view(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Status DesktopShell::focus(std::string_view label) {
    MainWindow* w = find(label);
    if (!w) return no_window(label);
    w->focus_page();
    return {};
}

Status DesktopShell::focus(std::string_view label, const std::string& activation_token) {
    MainWindow* w = find(label);
    if (!w) return no_window(label);
    // Before presenting: GTK asks the compositor with this token instead of
    // one of its own, which a compositor rightly refuses to a window in the back.
    if (!activation_token.empty()) gtk_window_set_startup_id(w->window(), activation_token.c_str());
    // The window is looked up again here; an empty token leaves just this plain focus.
    return focus(label);
}

Status DesktopShell::unminimize(std::string_view label) {
    MainWindow* w = find(label);
    if (!w) return no_window(label);
    gtk_window_deiconify(w->window());
    return {};
}

Status DesktopShell::open_url(std::string_view url) {
    return open_with_default_handler(url);
}

Status DesktopShell::show_notification(std::string_view title, std::string_view body) {
    return notifier_.show(title, body);
}

} // namespace vlm::shell
