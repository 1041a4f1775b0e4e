#include "shell/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <array>
#include <string>

namespace vlm::shell {

Status open_with_default_handler(std::string_view url) {
    std::string uri(url);
    char* scheme = g_uri_parse_scheme(uri.c_str());
    std::string s = scheme ? scheme : "";
    g_free(scheme);
    constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto", "tel"};
    bool ok = false;
    for (auto a : allowed)
        ok = ok || g_ascii_strcasecmp(s.c_str(), std::string(a).c_str()) == 0;
    if (!ok) return std::unexpected("refusing to open " + uri);

    GAppLaunchContext* launch = nullptr;
    if (GdkDisplay* display = gdk_display_get_default())
        launch = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    // Asynchronous, so a slow handler never stalls the caller; its errors are ignored.
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch, nullptr, nullptr, nullptr);
    if (launch) g_object_unref(launch);
    return {};
}

} // namespace vlm::shell
