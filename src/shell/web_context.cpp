#include "shell/web_context.hpp"

#include "core/base/config.hpp"
#include "core/base/warning.hpp"
#include "shell/sandbox.hpp"
#include "shell/scheme.hpp"

namespace vlm::shell {
namespace {

using ApplicationInfoPtr = GlibPtr<WebKitApplicationInfo, webkit_application_info_unref>;

} // namespace

// A download the program turns down, cancelled when the engine asks where to
// save it: by then the answer has come. Cancelled in `download-started`, the
// request was often still awaiting its answer, and such a cancel can crash the
// engine's network process with Debian 13's libsoup (3.6.5).
class WebContext::RefusedDownload {
  public:
    explicit RefusedDownload(WebKitDownload* download)
        : decide_(connect_signal<&RefusedDownload::decide_destination>(
              download, "decide-destination", this)) {}
    // The engine has let the download go.
    bool gone() const { return decide_.instance() == nullptr; }

  private:
    gboolean decide_destination(const char*) {
        webkit_download_cancel(WEBKIT_DOWNLOAD(decide_.instance()));
        return TRUE; // no destination: nothing is written
    }

    SignalConnection decide_;
};

WebContext::WebContext() = default;
WebContext::~WebContext() = default;

std::expected<std::unique_ptr<WebContext>, std::string>
WebContext::create(bool automation, const std::optional<std::filesystem::path>& data_dir) {
    std::unique_ptr<WebContext> self(new WebContext());
    // Site data (the login, and the device id, notice cursor and recent list
    // in local storage) in a folder of its own beside our files.
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (data_dir) {
        const auto& paths = self->website_data_.emplace(website_data_paths(*data_dir));
        // Its folders before the manager, which begins filling them at once.
        if (auto made = make_website_data_folders(paths); !made) {
            warn("website data is kept in memory only: " + made.error());
            self->website_data_.reset();
        }
    }
    if (self->website_data_) {
        const auto& paths = *self->website_data_;
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new("base-data-directory", paths.data.c_str(),
                                            "base-cache-directory", paths.cache.c_str(), nullptr));
    } else {
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    }
    self->context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!self->context_) return std::unexpected("cannot create the web context");
    WebKitWebContext* context = self->context_.get();

    // The page's process confined, from its first start on. It is given no
    // folder of ours: the website data is read and written by the engine's
    // network process, which runs beside us, and the engine mounts for the page
    // what it needs itself (its media keys, fonts, the display and the bus
    // proxies), but for a Wayland display named by its absolute path. Where the system cannot
    // confine it, the program still runs (and says so): which of the two it is depends on the
    // machine, never on a page, and the engine then runs as every other program here runs it.
    if (auto sandbox = check_sandbox(); sandbox) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        for (const std::string& path : *sandbox)
            webkit_web_context_add_path_to_sandbox(context, path.c_str(), FALSE);
        self->sandboxed_ = true;
    } else {
        warn("the page's process runs without a sandbox, with the user's files in reach: " +
             sandbox.error());
    }

    register_local_scheme(context);

    if constexpr (!build::trust_cert.empty()) {
        // The local demo or test store: this certificate, for its host only.
        GError* raw = nullptr;
        auto cert = GObjectPtr<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_file(build::trust_cert.data(), &raw));
        GErrorPtr error(raw);
        if (!cert)
            return std::unexpected(std::string("cannot read ") + build::trust_cert.data() + ": " +
                                   error_text(error));
        webkit_web_context_allow_tls_certificate_for_host(context, cert.get(),
                                                          build::site_host.data());
    }

    self->connections_.push_back(
        connect_signal<&WebContext::download_started>(context, "download-started", self.get()));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        self->connections_.push_back(connect_signal<&WebContext::automation_started>(
            context, "automation-started", self.get()));
    }
    return self;
}

Status WebContext::keep_website_data() {
    if (!website_data_) return {};
    // The shell:: prefix selects the free function; without it, the name would find this method.
    return shell::keep_website_data(webkit_web_context_get_website_data_manager(context_.get()),
                                    *website_data_);
}

void WebContext::download_started(WebKitDownload* download) {
    // The program saves no files on a page's behalf.
    std::erase_if(refused_, [](const auto& refused) { return refused->gone(); });
    refused_.push_back(std::make_unique<RefusedDownload>(download));
}

void WebContext::automation_started(WebKitAutomationSession* session) {
    ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), config::product_name.data());
    webkit_application_info_set_version(info.get(), static_cast<guint64>(config::version.major),
                                        static_cast<guint64>(config::version.minor),
                                        static_cast<guint64>(config::version.patch));
    webkit_automation_session_set_application_info(session, info.get());
    // The signal belongs to the session, not the context, so it is connected anew for each one.
    connections_.push_back(
        connect_signal<&WebContext::automation_view>(session, "create-web-view", this));
}

// Hands the session an existing view and creates none. It is null until set_automation_view has
// been called.
WebKitWebView* WebContext::automation_view() {
    return automation_view_;
}

void set_default_window_icon(const char* name, std::span<const std::uint8_t, 4096> fallback) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && gtk_icon_theme_has_icon(theme, name))
        return gtk_window_set_default_icon_name(name);
    // The pixels are not copied, so `fallback` must stay valid for as long as the icon is in use.
    GBytesPtr bytes(g_bytes_new_static(fallback.data(), fallback.size()));
    // A row is 32 pixels of 4 bytes, 128 in all, and 32 rows make the 4096 bytes that the span's
    // type demands.
    auto icon = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_default_icon(icon.get());
}

} // namespace vlm::shell
