#pragma once

// Printing the page shown: the system's print dialog, opened without a
// nested main loop (a quit still ends the program while it is open), then
// WebKit's print operation with what the user chose. The page's own
// window.print() comes here too.

#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vlm::shell {

class PagePrinter {
  public:
    PagePrinter(GtkWindow* window, WebKitWebView* view);
    ~PagePrinter();
    PagePrinter(const PagePrinter&) = delete;
    PagePrinter& operator=(const PagePrinter&) = delete;

    // Opens the dialog for the page shown; one already open comes forward.
    void open_dialog();

  private:
    gboolean print_requested(WebKitPrintOperation*);
    void answered(int response);
    void finished();

    GtkWindow* window_;
    WebKitWebView* view_;
    GtkWidget* dialog_ = nullptr; // while it is open
    // What the user chose last time, offered again.
    GObjectPtr<GtkPrintSettings> settings_;
    GObjectPtr<GtkPageSetup> page_setup_;
    GObjectPtr<WebKitPrintOperation> printing_; // until it has finished
    SignalConnection print_, response_, finished_;
};

} // namespace vlm::shell
