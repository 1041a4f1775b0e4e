#include "shell/notifier.hpp"

#include "core/base/config.hpp"
#include "core/data/text.hpp"

#include <cstring>

namespace vlm::shell {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
// A server that does not answer must not hold notifications back for long.
constexpr int capabilities_timeout_ms = 3000;

void on_bus(GObject*, GAsyncResult* result, gpointer self) noexcept {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw);
    GErrorPtr error(raw);
    if (is_cancelled(error)) return; // the notifier is gone
    static_cast<Notifier*>(self)->connected(bus, std::move(error));
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer self) noexcept {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    if (is_cancelled(error)) return;
    static_cast<Notifier*>(self)->answered(std::move(reply));
}

} // namespace

Notifier::~Notifier() {
    if (cancel_) g_cancellable_cancel(cancel_.get());
}

void Notifier::start() {
    if (state_ != State::idle) return;
    state_ = State::connecting;
    cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_bus, this);
}

void Notifier::connected(GDBusConnection* bus, GErrorPtr error) {
    bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
    if (!bus_) {
        state_ = State::failed;
        failure_ = error_text(error, "no session bus");
        waiting_.clear(); // handed over already; nothing can show them
        return;
    }
    ask();
}

// Asks what the server can do, once it answers; until then notifications wait.
void Notifier::ask() {
    state_ = State::asking;
    g_dbus_connection_call(bus_.get(), service, object_path, interface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, capabilities_timeout_ms,
                           cancel_.get(), on_capabilities, this);
}

void Notifier::answered(GVariantPtr capabilities) {
    // Without an answer (no server yet, say) what waits goes as plain text, and
    // the next notification asks again.
    known_ = capabilities != nullptr;
    markup_ = false;
    if (known_) {
        GVariantPtr list(g_variant_get_child_value(capabilities.get(), 0));
        for (gsize i = 0, n = g_variant_n_children(list.get()); i < n; ++i) {
            const char* capability = nullptr;
            g_variant_get_child(list.get(), i, "&s", &capability);
            markup_ = markup_ || std::strcmp(capability, "body-markup") == 0;
        }
    }
    state_ = State::ready;
    for (const auto& [title, body] : std::exchange(waiting_, {}))
        send(title, body);
}

Status Notifier::show(std::string_view title, std::string_view body) {
    if (state_ == State::idle)
        start();
    else if (state_ == State::ready && !known_)
        ask();
    if (state_ == State::failed) return std::unexpected(failure_);
    if (state_ != State::ready) {
        waiting_.emplace_back(title, body);
        return {};
    }
    if (g_dbus_connection_is_closed(bus_.get()))
        return std::unexpected("the session bus connection is closed");
    send(std::string(title), std::string(body));
    return {};
}

void Notifier::send(const std::string& title, const std::string& body) {
    const std::string id(config::identifier), app(config::product_name);
    // The summary is never markup; the body is, where the server reads it so.
    const std::string text = markup_ ? escape_markup(body) : body;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id.c_str()));
    const gchar* const no_actions[] = {nullptr};
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", app.c_str(), 0u, id.c_str(),
                                         title.c_str(), text.c_str(), no_actions, &hints, -1);
    // Asynchronous: the server's answer (or its absence) is not reported back.
    g_dbus_connection_call(bus_.get(), service, object_path, interface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
}

} // namespace vlm::shell
