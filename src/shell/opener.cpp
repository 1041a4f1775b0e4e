#include "shell/opener.hpp"

#include "core/policy/navigation.hpp"
#include "shell/glib_ptr.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

namespace vlm::shell {

Status open_with_default_handler(std::string_view url) {
    // Read by the program's own URL parser, and handed on as it serializes it:
    // what was checked is what opens.
    const auto external = policy::external_url(url);
    if (!external) return std::unexpected("refusing to open " + std::string(url));
    const std::string& uri = *external;

    GObjectPtr<GAppLaunchContext> launch;
    if (GdkDisplay* display = gdk_display_get_default())
        launch = GObjectPtr<GAppLaunchContext>::adopt(
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    // Asynchronous, so a slow handler never stalls the caller; its errors are ignored.
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch.get(), nullptr, nullptr, nullptr);
    return {};
}

} // namespace vlm::shell
