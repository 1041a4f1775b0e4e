#include "shell/sandbox.hpp"

#include "shell/glib_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::shell {
namespace {

// The first line of what a program said, trimmed, or `fallback`.
std::string first_line(const char* text, std::string_view fallback) {
    std::string_view rest = text ? text : "";
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
        rest.remove_suffix(1);
    if (rest.empty()) return std::string(fallback);
    constexpr std::size_t most = 300;
    return std::string(rest.substr(0, most));
}

// The accessibility bus an X display names on its root window, as the
// accessibility libraries (and the engine with them) find it; none elsewhere.
std::string display_accessibility_bus() {
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return {};
    GdkAtom type = GDK_NONE;
    gint format = 0;
    gint length = 0;
    guchar* raw = nullptr;
    if (!gdk_property_get(root, gdk_atom_intern_static_string("AT_SPI_BUS"),
                          gdk_atom_intern_static_string("STRING"), 0, 4096, FALSE, &type, &format,
                          &length, &raw))
        return {};
    GCharPtr data(reinterpret_cast<char*>(raw));
    if (format != 8 || length <= 0) return {};
    return std::string(data.get(), static_cast<std::size_t>(length));
}

// Why a bus the engine's proxy would mount cannot be mounted, if so.
Status check_buses() {
    struct Bus {
        const char* name;
        std::string address;
    };
    const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* accessibility = g_getenv("AT_SPI_BUS_ADDRESS");
    for (const Bus& bus : {Bus{"session bus", session ? session : ""},
                           Bus{"accessibility bus", accessibility ? accessibility : ""},
                           Bus{"accessibility bus", display_accessibility_bus()}})
        if (auto folder = missing_socket_folder(bus.address))
            return std::unexpected(std::string("the ") + bus.name + "'s folder " + *folder +
                                   " is not there");
    return {};
}

// Why the sandbox would leave a running screen reader deaf to the page, if so.
// Measured: WebKitGTK 2.50's sandboxed page still sends its accessibility
// events (a focus moved, a live region's news) to the accessibility bus;
// 2.54's reaches it for questions but its events never arrive. A clerk who
// listens to the program needs those more than the sandbox.
Status check_screen_reader() {
    if (webkit_get_major_version() == 2 && webkit_get_minor_version() <= 50) return {};
    GError* raw = nullptr;
    auto bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return {};
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "ScreenReaderEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    if (!reply) return {};
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    GVariantPtr value(boxed);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(value.get()))
        return {};
    return std::unexpected("a screen reader is on, and this WebKitGTK's sandbox keeps the "
                           "page's accessibility events from it");
}

// The display's socket, which the page's process (with no network of its
// own) reaches it through, where the engine does not mount it by itself; a
// display it could not reach ends the whole program when that process first
// starts. (By the display's type name: the X11 headers define a macro named
// Status.)
std::expected<std::optional<std::string>, std::string> display_socket() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    const std::string_view type = G_OBJECT_TYPE_NAME(display);
    if (type == "GdkWaylandDisplay") {
        // The engine mounts $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY; a display named
        // by its absolute path is the program's to add.
        const char* named = g_getenv("WAYLAND_DISPLAY");
        const std::string name = named && *named ? named : "wayland-0";
        const bool absolute = g_path_is_absolute(name.c_str());
        GCharPtr socket(absolute
                            ? g_strdup(name.c_str())
                            : g_build_filename(g_get_user_runtime_dir(), name.c_str(), nullptr));
        if (!g_file_test(socket.get(), G_FILE_TEST_EXISTS))
            return std::unexpected("the display's socket " + std::string(socket.get()) +
                                   " is not there");
        if (absolute) return std::string(socket.get());
        return std::nullopt;
    }
    if (type != "GdkX11Display") return std::nullopt;
    const std::string_view name = gdk_display_get_name(display);
    const std::size_t colon = name.rfind(':');
    const std::string_view host = name.substr(0, colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || !(host.empty() || host == "unix"))
        return std::unexpected("the display " + std::string(name) + " is reached over the network");
    std::string_view number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
    if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS))
        return std::unexpected("the display's socket " + socket + " is not there");
    return std::nullopt;
}

} // namespace

std::optional<std::string> missing_socket_folder(std::string_view address) {
    while (!address.empty()) {
        std::string_view entry = address.substr(0, address.find(';'));
        address.remove_prefix(std::min(address.size(), entry.size() + 1));
        if (!entry.starts_with("unix:")) continue;
        entry.remove_prefix(5);
        while (!entry.empty()) {
            std::string_view pair = entry.substr(0, entry.find(','));
            entry.remove_prefix(std::min(entry.size(), pair.size() + 1));
            if (!pair.starts_with("path=")) continue;
            const std::string escaped(pair.substr(5));
            GCharPtr path(g_uri_unescape_string(escaped.c_str(), nullptr));
            if (!path) return escaped;
            GCharPtr folder(g_path_get_dirname(path.get()));
            if (!g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) return std::string(folder.get());
        }
    }
    return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> check_sandbox() {
    // The engine leaves its sandbox off when this is set to anything but 0.
    if (const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
        off && std::strcmp(off, "0") != 0)
        return std::unexpected("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set");
    for (const char* program : {bubblewrap_program, dbus_proxy_program})
        if (!g_file_test(program, G_FILE_TEST_IS_EXECUTABLE))
            return std::unexpected(std::string(program) + " is not installed");
    if (auto buses = check_buses(); !buses) return std::unexpected(buses.error());
    if (auto reader = check_screen_reader(); !reader) return std::unexpected(reader.error());
    auto display = display_socket();
    if (!display) return std::unexpected(display.error());
    std::vector<std::string> paths;
    if (*display) paths.push_back(**display);

    // The namespaces and mounts the engine's own call asks for, around a
    // program that surely runs: bubblewrap itself. Where unprivileged user
    // namespaces are refused (a sysctl, an AppArmor policy, a container),
    // this is where it says so.
    const char* argv[] = {bubblewrap_program,
                          "--unshare-pid",
                          "--unshare-ipc",
                          "--unshare-uts",
                          "--unshare-net",
                          "--unshare-cgroup-try",
                          "--die-with-parent",
                          "--ro-bind",
                          "/",
                          "/",
                          "--proc",
                          "/proc",
                          "--dev",
                          "/dev",
                          "--tmpfs",
                          "/tmp",
                          bubblewrap_program,
                          "--version",
                          nullptr};
    char* raw_err = nullptr;
    int wait_status = 0;
    GError* raw = nullptr;
    const bool spawned =
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                     nullptr, nullptr, nullptr, &raw_err, &wait_status, &raw);
    GCharPtr err(raw_err);
    GErrorPtr error(raw);
    if (!spawned)
        return std::unexpected(std::string(bubblewrap_program) + ": " + error_text(error));
    GError* raw_status = nullptr;
    if (!g_spawn_check_wait_status(wait_status, &raw_status)) {
        GErrorPtr status(raw_status);
        return std::unexpected(first_line(err.get(), error_text(status)));
    }
    return paths;
}

} // namespace vlm::shell
