#include "shell/load_failure.hpp"

#include "core/assets/asset.hpp"
#include "core/base/config.hpp"
#include "core/policy/load_failure.hpp"
#include "shell/translation.hpp"

namespace vlm::shell {
namespace {

using policy::LoadFailure;
namespace problem = policy::certificate_problem;

static_assert(G_TLS_CERTIFICATE_UNKNOWN_CA == problem::unknown_ca &&
              G_TLS_CERTIFICATE_BAD_IDENTITY == problem::bad_identity &&
              G_TLS_CERTIFICATE_NOT_ACTIVATED == problem::not_activated &&
              G_TLS_CERTIFICATE_EXPIRED == problem::expired &&
              G_TLS_CERTIFICATE_REVOKED == problem::revoked &&
              G_TLS_CERTIFICATE_INSECURE == problem::insecure &&
              G_TLS_CERTIFICATE_GENERIC_ERROR == problem::unchecked);

// A failure that is no failure of the page: another load took its place, the
// navigation policy stopped it, or the response went elsewhere (a download).
bool is_abandoned(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

LoadFailure kind_of(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::not_found;
    if (error->domain != G_IO_ERROR) return LoadFailure::other;
    switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::refused;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadFailure::unreachable;
    case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::not_found;
    case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::timed_out;
    case G_IO_ERROR_CONNECTION_CLOSED: // also a broken pipe
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PARTIAL_INPUT:
        return LoadFailure::interrupted;
    default:
        return LoadFailure::other;
    }
}

// The error page's address without its query.
std::string_view error_page_prefix() {
    static const std::string prefix = [] {
        std::string url = policy::load_failure_page_url("", LoadFailure::other);
        return url.substr(0, url.find('?') + 1);
    }();
    return prefix;
}

std::string policy_document() {
    const auto& table = assets::table();
    const assets::Asset* page = assets::find(table, "/error.html");
    if (!page) return {};
    auto text = assets::document_with_policy(table, *page, config::SITE);
    return text ? locale::localized_html(*text, page_locale()) : std::string();
}

} // namespace

LoadFailurePage::LoadFailurePage(WebKitWebView* view)
    : view_(view), monitor_(GObjectPtr<GNetworkMonitor>::retain(g_network_monitor_get_default())),
      network_available_(g_network_monitor_get_network_available(monitor_.get())) {
    failed_ = connect_signal<&LoadFailurePage::load_failed>(view, "load-failed", this);
    certificate_ = connect_signal<&LoadFailurePage::certificate_failed>(
        view, "load-failed-with-tls-errors", this);
    changed_ = connect_signal<&LoadFailurePage::load_changed>(view, "load-changed", this);
    terminated_ = connect_signal<&LoadFailurePage::web_process_terminated>(
        view, "web-process-terminated", this);
    // Both: a monitor built on routes says so with network-changed, one that
    // asks NetworkManager only with the property.
    network_ =
        connect_signal<&LoadFailurePage::network_changed>(monitor_.get(), "network-changed", this);
    available_ = connect_signal<&LoadFailurePage::network_available>(
        monitor_.get(), "notify::network-available", this);
}

gboolean LoadFailurePage::load_failed(WebKitLoadEvent, const char* uri, GError* error) {
    if (!uri || is_abandoned(error)) return FALSE; // the engine shows nothing for these
    return show(uri, policy::load_failure_page_url(uri, kind_of(error)));
}

gboolean LoadFailurePage::certificate_failed(const char* uri, GTlsCertificate*,
                                             GTlsCertificateFlags problems) {
    if (!uri) return FALSE;
    // No exception is offered: the page has no way past it.
    return show(uri, policy::load_failure_page_url(uri, LoadFailure::certificate,
                                                   static_cast<unsigned>(problems)));
}

void LoadFailurePage::web_process_terminated(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return; // the program's own doing
    // The page that was shown, or the one being tried again when it was the error page.
    const char* current = webkit_web_view_get_uri(view_);
    std::string uri = showing_ ? failed_uri_ : (current ? current : "");
    if (uri.empty() || uri.starts_with(error_page_prefix())) return;
    show(uri, policy::load_failure_page_url(uri, LoadFailure::stopped));
}

bool LoadFailurePage::takes_over(WebKitNavigationAction* action) {
    if (!showing_ ||
        webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD)
        return false;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !std::string_view(uri).starts_with(error_page_prefix())) return false;
    // The entry is the failed address, so the view's own reload tries it in place.
    webkit_web_view_reload(view_);
    return true;
}

bool LoadFailurePage::show(const std::string& uri, const std::string& page_url) {
    if (document_.empty()) document_ = policy_document();
    if (document_.empty()) return false; // a build without the page: the engine's then
    if (uri != failed_uri_) retried_ = false;
    failed_uri_ = uri;
    putting_in_ = PutIn::asked;
    // The failed address is the entry's address; the page's own address (its
    // base) is the local origin's, whose policy it carries.
    webkit_web_view_load_alternate_html(view_, document_.c_str(), uri.c_str(), page_url.c_str());
    return true;
}

void LoadFailurePage::load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        putting_in_ = putting_in_ == PutIn::asked ? PutIn::started : PutIn::no;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        showing_ = std::exchange(putting_in_, PutIn::no) == PutIn::started;
        if (!showing_) failed_uri_.clear();
    }
}

void LoadFailurePage::network_changed(gboolean available) {
    network_is(available);
}

void LoadFailurePage::network_available(GParamSpec*) {
    network_is(g_network_monitor_get_network_available(monitor_.get()));
}

// Only a return counts: a monitor also says "changed" when routes change, or
// when it first learns the state, with the network there all along.
void LoadFailurePage::network_is(bool available) {
    const bool back = available && !network_available_;
    network_available_ = available;
    if (back) network_back();
}

void LoadFailurePage::network_back() {
    if (!showing_ || retried_) return;
    retried_ = true;
    webkit_web_view_reload(view_);
}

} // namespace vlm::shell
