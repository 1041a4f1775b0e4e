#pragma once

// The page's process in a sandbox: WebKit starts it through bubblewrap, in
// namespaces of its own (mounts, processes, network, IPC), with the session
// bus reached only through a filtering D-Bus proxy, and with no more of the
// user's files than the engine gives it. Whether this system lets that
// happen is checked before the first page's process starts: where it does
// not, the engine could not start that process at all.

#include "core/base/platform.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::shell {

// Where Debian's WebKitGTK runs them from.
inline constexpr const char* bubblewrap_program = "/usr/bin/bwrap";
inline constexpr const char* dbus_proxy_program = "/usr/bin/xdg-dbus-proxy";

// Whether the sandbox can be set up here: both programs are there, the
// folders of the D-Bus sockets the engine mounts for its proxy are there, the
// display is reached through a socket file, and bubblewrap can make the
// namespaces the engine asks for (the user's own, too, where it needs one),
// and a screen reader that is on would still hear the page.
// Gives the paths the page's process needs beyond what the engine mounts by
// itself (a Wayland display named by its absolute path); the error says what
// stood in the way. Call it once the display is open.
std::expected<std::vector<std::string>, std::string> check_sandbox();

// The first folder of a unix:path= socket in the D-Bus `address` (a list of
// "transport:key=value,..." entries, values %-escaped) that is not there. The
// engine mounts each such folder into the sandbox of its D-Bus proxy, and one
// that is not there ends the whole program when the page's process first
// starts.
std::optional<std::string> missing_socket_folder(std::string_view address);

} // namespace vlm::shell
