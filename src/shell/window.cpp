#include "shell/window.hpp"

#include "shell/bridge.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/user_scripts.hpp"

#include <velmora/shell_scripts.hpp>

#include <cstdio>

namespace vlm::shell {
namespace {

std::string action_url(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

} // namespace

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(WebKitWebContext* context, const WindowOptions& options, WindowHooks hooks,
                   InvokeBridge& bridge, GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
    std::unique_ptr<MainWindow> self(new MainWindow());
    self->hooks_ = std::move(hooks);
    self->start_page_ = options.start_page;

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    bridge.install(content.get());
    if (!options.document_start_script.empty())
        add_document_start_script(content.get(), options.document_start_script);

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
        // Every window.open reaches the new-window hook, gesture or not; none opens.
        "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr));
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content.get(), "settings",
                                              settings.get(), "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
    if (!view) return std::unexpected("cannot create the web view");
    self->view_ = WEBKIT_WEB_VIEW(view);
    gtk_widget_set_name(view, "main");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::unexpected("cannot create the window");
    self->window_ = GTK_WINDOW(window);
    self->destroy_ = connect_signal<&MainWindow::destroyed>(window, "destroy", self.get());
    gtk_widget_set_name(window, "main");
    gtk_window_set_title(self->window_, options.title.c_str());
    if (accelerators) gtk_window_add_accel_group(self->window_, accelerators);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (menu_bar) {
        gtk_widget_show_all(menu_bar); // so that it reports its height
        gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    }
    self->menu_bar_ = menu_bar;
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    // The sizes are the page's: the menu bar comes on top of them, as on a
    // desktop whose menu bar is outside the window.
    const int bar = self->menu_bar_height();
    gtk_window_set_default_size(self->window_, options.width, options.height + bar);
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height + bar;
    gtk_window_set_geometry_hints(self->window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    self->policy_ = connect_signal<&MainWindow::decide_policy>(view, "decide-policy", self.get());
    self->create_ = connect_signal<&MainWindow::create_requested>(view, "create", self.get());
    self->failure_page_ = std::make_unique<LoadFailurePage>(self->view_);
    self->keys_ = std::make_unique<BrowsingKeys>(self->window_, self->view_, options.zoom_percent,
                                                 options.zoom_changed);
    self->loads_ = connect_signal<&MainWindow::page_loaded>(view, "load-changed", self.get());
    // A WebDriver session that ends closes its browsing context: the view asks
    // for its window to close, and the session waits until it has.
    if (options.automation)
        self->close_ = connect_signal<&MainWindow::close_requested>(view, "close", self.get());
    if (g_getenv("VELMORA_TRACE_LOADS"))
        self->trace_ = connect_signal<&MainWindow::load_changed>(view, "load-changed", self.get());
    return self;
}

MainWindow::~MainWindow() {
    // The window goes with its owner, so nothing outlives it pointing at us.
    for (SignalConnection* c :
         {&policy_, &create_, &trace_, &destroy_, &first_load_, &loads_, &close_})
        c->disconnect();
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// As if the user closed the window: its geometry is taken on the way.
void MainWindow::close_requested() {
    if (window_) gtk_window_close(window_);
}

void MainWindow::destroyed() {
    window_ = nullptr;
    view_ = nullptr;
    menu_bar_ = nullptr;
}

// With VELMORA_TRACE_LOADS set, each finished main-frame load is reported on
// stderr with the monotonic clock, for start-up measurements from outside.
void MainWindow::load_changed(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fprintf(stderr, "velmora: load-finished %" G_GINT64_FORMAT " %s\n", g_get_monotonic_time(),
                 webkit_web_view_get_uri(view_));
}

int MainWindow::menu_bar_height() const {
    if (!menu_bar_) return 0;
    int natural = 0;
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &natural);
    return natural;
}

void MainWindow::show() {
    // The view stays out of sight until its first page has loaded. Drawn before
    // its web process has painted once, it asks that process for a frame and
    // blocks the main loop for up to 500 ms, while the process may be waiting on
    // the main loop itself: for the first navigation's policy decision, or for
    // the local page's files, which the main loop serves.
    gtk_widget_set_child_visible(GTK_WIDGET(view_), FALSE);
    first_load_ = connect_signal<&MainWindow::first_load_changed>(view_, "load-changed", this);
    gtk_widget_show_all(GTK_WIDGET(window_));
    webkit_web_view_load_uri(view_, start_page_.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::first_load_changed(WebKitLoadEvent event) {
    // A load that fails finishes too.
    if (event != WEBKIT_LOAD_FINISHED) return;
    first_load_.disconnect();
    gtk_widget_set_child_visible(GTK_WIDGET(view_), TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::page_loaded(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED && gtk_widget_has_focus(GTK_WIDGET(view_)))
        focus_in_document();
}

void MainWindow::focus_page() {
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    focus_in_document();
}

// The view's keyboard focus alone gives the page no focused element until the
// first key, and a screen reader then finds nothing to read.
void MainWindow::focus_in_document() {
    webkit_web_view_evaluate_javascript(view_, scripts::focus_page.data(),
                                        static_cast<gssize>(scripts::focus_page.size()),
                                        "velmora-focus", nullptr, nullptr, nullptr, nullptr);
}

gboolean MainWindow::decide_policy(WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type) noexcept {
    try {
        return decide(decision, type);
    } catch (...) {
        // Undecided would mean the engine's default, which lets it through.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

gboolean MainWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        if (failure_page_->takes_over(action)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        std::string url = action_url(action);
        if (hooks_.navigation(url))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // A target=_blank link: decided here, so `create` is never asked for it.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        hooks_.new_window(
            action_url(webkit_navigation_policy_decision_get_navigation_action(navigation)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // No download handler: what the view cannot show is never saved.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    }
    return FALSE;
}

GtkWidget* MainWindow::create_requested(WebKitNavigationAction* action) {
    hooks_.new_window(action_url(action));
    return nullptr; // no window, ever
}

} // namespace vlm::shell
