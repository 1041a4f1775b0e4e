#include "shell/web_context.hpp"

#include "core/base/config.hpp"
#include "shell/scheme.hpp"

#include <glib/gstdio.h>

namespace vlm::shell {
namespace {

std::string app_dir(const char* base) {
    char* path = g_build_filename(base, config::identifier.data(), "webkit", nullptr);
    std::string s = path;
    g_free(path);
    return s;
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // The program saves no files on a page's behalf.
    webkit_download_cancel(download);
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<WebContext*>(self)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::product_name.data());
    webkit_application_info_set_version(info, static_cast<guint64>(config::version.major),
                                        static_cast<guint64>(config::version.minor),
                                        static_cast<guint64>(config::version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

} // namespace

std::expected<std::unique_ptr<WebContext>, std::string> WebContext::create(bool automation) {
    std::unique_ptr<WebContext> self(new WebContext());
    // Site data (local storage keeps the device id, notice cursor and recent
    // list across runs) in a folder of its own beside our files.
    std::string data = app_dir(g_get_user_data_dir());
    std::string cache = app_dir(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    self->context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (!self->context_) return std::unexpected("cannot create the web context");

    register_local_scheme(self->context_);

    if constexpr (!build::trust_cert.empty()) {
        // The local demo or test store: this certificate, for its host only.
        GError* error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(build::trust_cert.data(), &error);
        if (!cert) {
            std::string text = std::string("cannot read ") + build::trust_cert.data() + ": " +
                               (error ? error->message : "");
            if (error) g_error_free(error);
            return std::unexpected(text);
        }
        webkit_web_context_allow_tls_certificate_for_host(self->context_, cert,
                                                          build::site_host.data());
        g_object_unref(cert);
    }

    g_signal_connect(self->context_, "download-started", G_CALLBACK(on_download), nullptr);

    if (automation) {
        webkit_web_context_set_automation_allowed(self->context_, TRUE);
        g_signal_connect(self->context_, "automation-started", G_CALLBACK(on_automation_started),
                         self.get());
    }
    return self;
}

WebContext::~WebContext() {
    if (context_) g_object_unref(context_);
}

void set_default_window_icon(std::span<const std::uint8_t, 4096> rgba) {
    GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

} // namespace vlm::shell
