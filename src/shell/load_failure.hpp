#pragma once

// The program's own page in place of the engine's when a page of the window
// cannot be loaded. It is put in with the failed address as its address, so
// the back-forward list, Back, Forward and a reload all lead to that address
// and never to the error page; its text is the local page error.html under
// the local origin's policy. When the network comes back while it is shown, the
// address is tried once more by itself. When the engine's process for the
// page ends (a crash, or too much memory), the page says so in place of a blank
// window.

#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vlm::shell {

class LoadFailurePage {
  public:
    explicit LoadFailurePage(WebKitWebView* view);
    LoadFailurePage(const LoadFailurePage&) = delete;
    LoadFailurePage& operator=(const LoadFailurePage&) = delete;

    // A reload asked of the error page's document (the menu's Reload runs
    // location.reload() there) would load error.html itself in the failed
    // address's place; it becomes a new try of the address instead. Returns
    // true when it took the navigation over (the caller ignores it).
    bool takes_over(WebKitNavigationAction* action);

  private:
    gboolean load_failed(WebKitLoadEvent event, const char* uri, GError* error);
    gboolean certificate_failed(const char* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags problems);
    void load_changed(WebKitLoadEvent event);
    void web_process_terminated(WebKitWebProcessTerminationReason reason);
    void network_changed(gboolean available);
    void network_available(GParamSpec*);
    void network_is(bool available);
    // Puts the error page in; false when there is none to put.
    bool show(const std::string& uri, const std::string& page_url);
    void network_back();

    WebKitWebView* view_;
    std::string document_;   // error.html with its policy, made at the first failure
    std::string failed_uri_; // the address whose page is shown, or empty
    // The error page's own load: asked for, then started; any other load
    // starting before it commits takes its place.
    enum class PutIn { no, asked, started } putting_in_ = PutIn::no;
    bool showing_ = false; // the error page is the view's document
    bool retried_ = false; // the network's return has been used for failed_uri_
    GObjectPtr<GNetworkMonitor> monitor_;
    bool network_available_; // as the monitor last said
    SignalConnection failed_, certificate_, changed_, terminated_, network_, available_;
};

} // namespace vlm::shell
