#pragma once

// The page's process in a sandbox: WebKit starts it through bubblewrap, in
// namespaces of its own (mounts, processes, network, IPC), with the session
// bus reached only through a filtering D-Bus proxy, and with no more of the
// user's files than the engine gives it. Whether this system lets that
// happen is checked before the first page's process starts: where it does
// not, the engine could not start that process at all.

#include "core/base/platform.hpp"

namespace vlm::shell {

// Where Debian's WebKitGTK runs them from.
inline constexpr const char* bubblewrap_program = "/usr/bin/bwrap";
inline constexpr const char* dbus_proxy_program = "/usr/bin/xdg-dbus-proxy";

// Whether the sandbox can be set up here: both programs are there, the
// folders of the D-Bus sockets the engine mounts for its proxy are there, and
// bubblewrap can make the namespaces the engine asks for (the user's own, too,
// where it needs one). The error says what stood in the way. Call it once the
// display is open.
Status check_sandbox();

} // namespace vlm::shell
