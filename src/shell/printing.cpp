/*
 * Routes a page's own print request and the program's call into one modal dialog, whose answer
 * starts a WebKit print operation. Control moves by signals: opening the dialog connects its
 * response, and an accepted response connects the operation's end, which releases it. The chosen
 * settings and page setup outlive the dialog, so the next one starts from them.
 */
#include "shell/printing.hpp"

#include <gtk/gtkunixprint.h>

#include <utility>

namespace vlm::shell {

PagePrinter::PagePrinter(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
    print_ = connect_signal<&PagePrinter::print_requested>(view, "print", this);
}

PagePrinter::~PagePrinter() {
    // Handlers go first, so none can run on this object while the dialog is destroyed.
    print_.disconnect();
    response_.disconnect();
    finished_.disconnect();
    if (dialog_) gtk_widget_destroy(std::exchange(dialog_, nullptr));
}

void PagePrinter::open_dialog() {
    if (dialog_) return gtk_window_present(GTK_WINDOW(dialog_));
    dialog_ = gtk_print_unix_dialog_new(nullptr, window_);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
    // What WebKit's print operation can do with a page.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(
                    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                    GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                    GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_NUMBER_UP |
                    GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    if (settings_) gtk_print_unix_dialog_set_settings(dialog, settings_.get());
    if (page_setup_) gtk_print_unix_dialog_set_page_setup(dialog, page_setup_.get());
    gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
    response_ = connect_signal<&PagePrinter::answered>(dialog_, "response", this);
    gtk_widget_show(dialog_);
}

gboolean PagePrinter::print_requested(WebKitPrintOperation*) {
    open_dialog();
    return TRUE; // not the engine's own dialog, which runs a loop of its own
}

void PagePrinter::answered(int response) {
    response_.disconnect();
    auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
    if (response == GTK_RESPONSE_OK) {
        settings_ = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
        // The settings come as a new object and are adopted; the page setup still belongs to the
        // dialog, so it needs a reference before the dialog goes.
        page_setup_ =
            GObjectPtr<GtkPageSetup>::retain(gtk_print_unix_dialog_get_page_setup(dialog));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
            gtk_print_settings_set_printer(settings_.get(), gtk_printer_get_name(printer));
        // An earlier operation may still be running. Its end must not reach finished(), which
        // would release the new operation instead.
        finished_.disconnect();
        printing_ = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
        webkit_print_operation_set_print_settings(printing_.get(), settings_.get());
        webkit_print_operation_set_page_setup(printing_.get(), page_setup_.get());
        // Connected before printing starts, so an early end is not missed.
        finished_ = connect_signal<&PagePrinter::finished>(printing_.get(), "finished", this);
        webkit_print_operation_print(printing_.get());
    }
    // Any other response comes straight here and leaves the last choices unchanged. Clearing
    // dialog_ lets open_dialog build a new one.
    gtk_widget_destroy(std::exchange(dialog_, nullptr));
}

void PagePrinter::finished() {
    finished_.disconnect();
    printing_.reset();
}

} // namespace vlm::shell
