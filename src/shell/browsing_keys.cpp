/*
 * Turns key and mouse events into browser actions on the web view and its window. A key press goes
 * through chord_of, which looks it up in the table by character and then by the first layout's
 * character; a match is carried out by run and swallowed. The keycodes of swallowed presses are
 * kept in held_, so that the matching releases are swallowed too. Zoom steps go through zoom_to,
 * which keeps zoom_percent_, the view and the listener in step.
 */
#include "shell/browsing_keys.hpp"

#include "core/desktop/zoom.hpp"

#include <algorithm>
#include <optional>

namespace vlm::shell {
namespace {

using Action = BrowsingKeys::Action;

struct Binding {
    guint key;
    GdkModifierType modifiers;
    Action action;
};

constexpr auto none = GdkModifierType{};
// Modifiers must match exactly, so F5 and Ctrl+F5 can be separate rows. Letters are listed in
// lower case because find lowers the key first.
constexpr Binding bindings[] = {
    {GDK_KEY_Left, GDK_MOD1_MASK, Action::back},
    {GDK_KEY_KP_Left, GDK_MOD1_MASK, Action::back},
    {GDK_KEY_Back, none, Action::back},
    {GDK_KEY_Right, GDK_MOD1_MASK, Action::forward},
    {GDK_KEY_KP_Right, GDK_MOD1_MASK, Action::forward},
    {GDK_KEY_Forward, none, Action::forward},
    {GDK_KEY_F5, none, Action::reload},
    {GDK_KEY_Reload, none, Action::reload},
    {GDK_KEY_F5, GDK_CONTROL_MASK, Action::reload_past_cache},
    // "+" needs Shift on many layouts; the binding is the character's.
    {GDK_KEY_plus, GDK_CONTROL_MASK, Action::zoom_in},
    {GDK_KEY_equal, GDK_CONTROL_MASK, Action::zoom_in},
    {GDK_KEY_KP_Add, GDK_CONTROL_MASK, Action::zoom_in},
    {GDK_KEY_minus, GDK_CONTROL_MASK, Action::zoom_out},
    {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, Action::zoom_out},
    {GDK_KEY_0, GDK_CONTROL_MASK, Action::zoom_reset},
    {GDK_KEY_KP_0, GDK_CONTROL_MASK, Action::zoom_reset},
    {GDK_KEY_p, GDK_CONTROL_MASK, Action::print},
    {GDK_KEY_F11, none, Action::full_screen},
};

// With Ctrl+Shift and a key that gives "+", Shift is dropped and the Ctrl row matches.
// Ctrl+Shift+P is lowered to p but keeps its Shift, so it equals no row and is left to the page.
std::optional<Action> find(guint key, GdkModifierType modifiers) {
    key = gdk_keyval_to_lower(key);
    for (const Binding& b : bindings) {
        const auto wanted = static_cast<unsigned>(b.modifiers);
        // Shift that only made the character ("+") is no part of the chord.
        const auto given = key == GDK_KEY_plus ? modifiers & ~GDK_SHIFT_MASK : modifiers;
        if (b.key == key && static_cast<unsigned>(given) == wanted) return b.action;
    }
    return std::nullopt;
}

// The chord of a key event: by its character, and on a layout whose letters
// are not Latin (Cyrillic, Greek) by what the same key gives in the first one,
// as GTK's own accelerators do.
std::optional<Action> chord_of(const GdkEventKey* event) {
    // The mask drops Caps Lock and Num Lock, which would otherwise make the exact comparison in
    // find fail.
    const auto modifiers =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (auto action = find(event->keyval, modifiers)) return action;
    // Group 0 is the first layout already, so a second lookup would give the same answer.
    if (event->group == 0) return std::nullopt;
    guint key = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    // Passing group 0 instead of the event's own group asks what this physical key means in the
    // first layout: Ctrl with the Cyrillic key in the place of P gives p there, and so prints.
    if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                             static_cast<GdkModifierType>(event->state), 0, &key,
                                             nullptr, nullptr, nullptr))
        return std::nullopt;
    return find(key, modifiers);
}

} // namespace

BrowsingKeys::BrowsingKeys(GtkWindow* window, WebKitWebView* view, int zoom_percent,
                           std::function<void(int percent)> zoom_changed)
    : window_(window), view_(view), zoom_percent_(zoom_percent),
      zoom_changed_(std::move(zoom_changed)), printer_(window, view) {
    // WebKit takes a factor, with 1.0 as full size: 125 becomes 1.25. Dividing by an integer 100
    // would cut it to 1.
    webkit_web_view_set_zoom_level(view_, zoom_percent_ / 100.0);
    // On the window, which sees a key before its accelerators and its focus
    // widget (the page) do.
    key_press_ = connect_signal<&BrowsingKeys::key_pressed>(window, "key-press-event", this);
    key_release_ = connect_signal<&BrowsingKeys::key_released>(window, "key-release-event", this);
    // On the view, which takes every button it is given.
    button_press_ = connect_signal<&BrowsingKeys::button_pressed>(view, "button-press-event", this);
    button_release_ =
        connect_signal<&BrowsingKeys::button_released>(view, "button-release-event", this);
}

gboolean BrowsingKeys::key_pressed(GdkEventKey* event) {
    auto action = chord_of(event);
    if (!action) return FALSE;
    // Auto-repeat sends further presses without a release. The action runs again for each, but the
    // keycode is stored once, because key_released erases a single entry.
    if (std::ranges::find(held_, event->hardware_keycode) == held_.end())
        held_.push_back(event->hardware_keycode);
    run(*action);
    return TRUE;
}

// Matches by hardware keycode, not by chord: if Ctrl is let go before P, the release no longer
// looks like Ctrl+P, yet its press was taken here. A release whose press was not taken goes on to
// the page.
gboolean BrowsingKeys::key_released(GdkEventKey* event) {
    auto it = std::ranges::find(held_, event->hardware_keycode);
    if (it == held_.end()) return FALSE;
    held_.erase(it);
    return TRUE;
}

// Buttons 8 and 9: the mouse's back and forward buttons.
gboolean BrowsingKeys::button_pressed(GdkEventButton* event) {
    if (event->button != 8 && event->button != 9) return FALSE;
    // GDK adds a double-press event after the second press of a quick pair. Running on plain
    // presses alone makes two quick clicks go back two pages, not three; the extra event is still
    // swallowed.
    if (event->type == GDK_BUTTON_PRESS) run(event->button == 8 ? Action::back : Action::forward);
    return TRUE;
}

gboolean BrowsingKeys::button_released(GdkEventButton* event) {
    return event->button == 8 || event->button == 9;
}

void BrowsingKeys::run(Action action) {
    switch (action) {
    case Action::back:
        if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
        break;
    case Action::forward:
        if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
        break;
    case Action::reload:
        webkit_web_view_reload(view_);
        break;
    case Action::reload_past_cache:
        webkit_web_view_reload_bypass_cache(view_);
        break;
    case Action::zoom_in:
        zoom_to(zoom::larger(zoom_percent_));
        break;
    case Action::zoom_out:
        zoom_to(zoom::smaller(zoom_percent_));
        break;
    case Action::zoom_reset:
        zoom_to(zoom::default_percent);
        break;
    case Action::print:
        printer_.open_dialog();
        break;
    case Action::full_screen: {
        // The state is read from the window itself, so the toggle is right even when something
        // else changed it. Before the window is realized there is no GdkWindow, and full screen is
        // requested.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(window_);
        else
            gtk_window_fullscreen(window_);
        break;
    }
    }
}

void BrowsingKeys::zoom_to(int percent) {
    // A step that yields the current percentage stops here, so the listener hears of real changes
    // only.
    if (percent == zoom_percent_) return;
    zoom_percent_ = percent;
    webkit_web_view_set_zoom_level(view_, percent / 100.0);
    if (zoom_changed_) zoom_changed_(percent);
}

} // namespace vlm::shell
