#include "shell/sandbox.hpp"

#include "shell/glib_ptr.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

// Whether the page's process, with no network of its own, can reach the X
// display: only through its socket file, which the engine mounts for it. One
// it cannot reach ends the whole program when that process first starts.
Status check_display() {
    GdkDisplay* display = gdk_display_get_default();
    // (By its type's name: the X11 headers define a macro named Status.)
    if (!display || std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0)
        return {}; // Wayland: its socket is a file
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
    return {};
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

Status check_sandbox() {
    // The engine leaves its sandbox off when this is set to anything but 0.
    if (const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
        off && std::strcmp(off, "0") != 0)
        return std::unexpected("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set");
    for (const char* program : {bubblewrap_program, dbus_proxy_program})
        if (!g_file_test(program, G_FILE_TEST_IS_EXECUTABLE))
            return std::unexpected(std::string(program) + " is not installed");
    if (auto buses = check_buses(); !buses) return buses;
    if (auto display = check_display(); !display) return display;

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
    return {};
}

} // namespace vlm::shell
