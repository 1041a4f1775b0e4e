#include "shell/notifier.hpp"

#include "core/base/config.hpp"

#include <string>

namespace vlm::shell {

Notifier::~Notifier() {
    if (bus_) g_object_unref(bus_);
}

Status Notifier::show(std::string_view title, std::string_view body) {
    if (!bus_) {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            std::string text = error ? error->message : "no session bus";
            if (error) g_error_free(error);
            return std::unexpected(text);
        }
    }
    if (g_dbus_connection_is_closed(bus_))
        return std::unexpected("the session bus connection is closed");

    std::string id(config::identifier), app(config::product_name), summary(title), text(body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id.c_str()));
    const gchar* const no_actions[] = {nullptr};
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", app.c_str(), 0u, id.c_str(),
                                         summary.c_str(), text.c_str(), no_actions, &hints, -1);
    // Asynchronous: the server's answer (or its absence) is not reported back.
    g_dbus_connection_call(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
    return {};
}

} // namespace vlm::shell
