#include "shell/sandbox.hpp"

#include "shell/glib_ptr.hpp"

#include <glib.h>

#include <cstring>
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

} // namespace

Status check_sandbox() {
    // The engine leaves its sandbox off when this is set to anything but 0.
    if (const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
        off && std::strcmp(off, "0") != 0)
        return std::unexpected("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set");
    for (const char* program : {bubblewrap_program, dbus_proxy_program})
        if (!g_file_test(program, G_FILE_TEST_IS_EXECUTABLE))
            return std::unexpected(std::string(program) + " is not installed");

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
