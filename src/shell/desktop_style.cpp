/*
 * Keeps GTK's dark-theme preference in line with the desktop's color scheme. start saves GTK's own
 * preference and requests a proxy for the settings portal; once connected, the proxy is asked for
 * the current value, and later changes arrive as signals. Both paths unwrap the value with
 * scheme_of and end in follow. Callbacks hold a bare pointer to the object, so they check for
 * cancellation before using it.
 */
#include "shell/desktop_style.hpp"

#include <cstring>

namespace vlm::shell {
namespace {

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// The portal's values: no preference, prefer dark, prefer light.
constexpr std::uint32_t prefer_dark = 1, prefer_light = 2;

// The value inside however many variants wrap it (Read wraps it once more
// than ReadOne); nothing unless it is a uint32.
std::optional<std::uint32_t> scheme_of(GVariant* value) {
    // Takes a reference of its own, so that each wrapper can be released as the loop goes inward.
    // A uint32 1 inside two variants takes two rounds and gives 1.
    GVariantPtr held(g_variant_ref(value));
    while (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT))
        held.reset(g_variant_get_variant(held.get()));
    if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(held.get());
}

void on_proxy(GObject*, GAsyncResult* result, gpointer self) noexcept {
    GError* raw = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw);
    GErrorPtr error(raw);
    if (is_cancelled(error)) return; // the style is gone
    if (proxy) static_cast<DesktopStyle*>(self)->connected(proxy);
}

// The user data is already taken by the object, so the template parameter carries which method was
// called; read needs it to decide on a second try.
template <bool ReadOne>
void on_read(GObject* proxy, GAsyncResult* result, gpointer self) noexcept {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &raw));
    GErrorPtr error(raw);
    if (is_cancelled(error)) return;
    static_cast<DesktopStyle*>(self)->read(std::move(reply), std::move(error), ReadOne);
}

} // namespace

DesktopStyle::~DesktopStyle() {
    // The pending callbacks still run after this, with a cancelled error, and return without
    // touching the destroyed object.
    if (cancel_) g_cancellable_cancel(cancel_.get());
}

void DesktopStyle::start() {
    settings_ = gtk_settings_get_default();
    // cancel_ also marks that start has run, so a second call does nothing.
    if (!settings_ || cancel_) return;
    gboolean dark = FALSE;
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &dark, nullptr);
    // Must be saved before the portal answers, because follow overwrites this same property.
    own_preference_ = dark != FALSE;
    cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                             "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", cancel_.get(), on_proxy, this);
}

void DesktopStyle::connected(GDBusProxy* proxy) {
    portal_ = GObjectPtr<GDBusProxy>::adopt(proxy);
    // Connected before asking, so that a change made while the call is under way is not missed.
    changed_ = connect_signal<&DesktopStyle::portal_signal>(proxy, "g-signal", this);
    ask("ReadOne");
}

void DesktopStyle::ask(const char* method) {
    const bool read_one = std::strcmp(method, "ReadOne") == 0;
    g_dbus_proxy_call(portal_.get(), method, g_variant_new("(ss)", appearance, color_scheme_key),
                      G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
                      read_one ? on_read<true> : on_read<false>, this);
}

void DesktopStyle::read(GVariantPtr reply, GErrorPtr error, bool read_one) {
    // A portal from before ReadOne has only Read.
    if (read_one && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
        return ask("Read");
    // No portal, or none that knows the setting: GTK's own settings stand.
    if (!reply) return;
    // The reply is a tuple, with the setting as its first child.
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    if (auto scheme = scheme_of(value.get())) follow(*scheme);
}

void DesktopStyle::portal_signal(gchar*, gchar* name, GVariant* parameters) {
    // The type is checked first because g_variant_get requires its format to match the value.
    if (std::strcmp(name, "SettingChanged") != 0 ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* raw = nullptr;
    // The two strings are borrowed from parameters, while the variant is a new reference; value
    // owns it before the return below, so signals for other settings do not leak it.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw);
    GVariantPtr value(raw);
    if (std::strcmp(ns, appearance) != 0 || std::strcmp(key, color_scheme_key) != 0) return;
    if (auto scheme = scheme_of(value.get())) follow(*scheme);
}

// Falls back to the saved preference, not the property's current value: if GTK began dark and the
// portal sends 2 and then 0, the property is FALSE by then, but own_preference_ restores dark.
void DesktopStyle::follow(std::uint32_t color_scheme) {
    // No preference (or a value from a later portal): what GTK's settings said.
    const bool dark = color_scheme == prefer_dark    ? true
                      : color_scheme == prefer_light ? false
                                                     : own_preference_;
    g_object_set(settings_, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

} // namespace vlm::shell
