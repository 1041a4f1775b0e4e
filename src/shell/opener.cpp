/*
 * Lets a URL through only when the policy counts its scheme as external, then asks the desktop to
 * open it without waiting for the outcome.
 */
#include "shell/opener.hpp"

#include "core/policy/navigation.hpp"
#include "shell/glib_ptr.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

namespace vlm::shell {

Status open_with_default_handler(std::string_view url) {
    std::string uri(url);
    GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
    // Schemes ignore case, so MAILTO: is looked up as mailto:. Text without a scheme leaves this
    // null and is refused below.
    GCharPtr lower(scheme ? g_ascii_strdown(scheme.get(), -1) : nullptr);
    if (!lower || !policy::is_external_scheme(lower.get()))
        return std::unexpected("refusing to open " + uri);

    GObjectPtr<GAppLaunchContext> launch;
    if (GdkDisplay* display = gdk_display_get_default())
        launch = GObjectPtr<GAppLaunchContext>::adopt(
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    // Asynchronous, so a slow handler never stalls the caller; its errors are ignored.
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch.get(), nullptr, nullptr, nullptr);
    return {};
}

} // namespace vlm::shell
