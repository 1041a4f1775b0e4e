#include "shell/geometry.hpp"

#include "core/base/warning.hpp"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <memory>

namespace vlm::shell {
namespace {

int scale_of(GtkWindow* window) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return std::max(scale, 1);
}

WindowSnapshot snapshot(GtkWindow* window, int above_page) {
    WindowSnapshot s;
    int scale = scale_of(window);
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(window, &w, &h);
    h -= above_page;
    gtk_window_get_position(window, &x, &y);
    s.inner_width = static_cast<std::uint32_t>(std::max(w, 0) * scale);
    s.inner_height = static_cast<std::uint32_t>(std::max(h, 0) * scale);
    s.outer_x = x * scale;
    s.outer_y = y * scale;
    // A Wayland client is never told where its window is (GTK says 0, 0).
    s.has_position = !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    s.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    s.decorated = gtk_window_get_decorated(window);
    return s;
}

std::vector<ScreenRect> monitors(GtkWindow* window) {
    std::vector<ScreenRect> rects;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
        GdkRectangle r;
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        gdk_monitor_get_geometry(monitor, &r);
        int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
        rects.push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale});
    }
    return rects;
}

} // namespace

void WindowGeometry::load(const std::filesystem::path& file) {
    file_ = file;
    loaded_ = true;
    records_ = load_window_records(file);
}

void WindowGeometry::attach(GtkWindow* window, const std::string& label,
                            std::function<int()> above_page) {
    if (auto it = records_.find(label); it != records_.end()) {
        const WindowRecord& r = it->second;
        int scale = scale_of(window);
        if (r.width > 0 && r.height > 0)
            gtk_window_set_default_size(window, static_cast<int>(r.width) / scale,
                                        static_cast<int>(r.height) / scale + above_page());
        ScreenPoint at = place_on_screens(r, monitors(window));
        gtk_window_move(window, at.x / scale, at.y / scale);
        gtk_window_set_decorated(window, r.decorated);
        if (r.maximized) gtk_window_maximize(window);
        if (r.fullscreen) gtk_window_fullscreen(window);
        // A stored "not visible" is not applied: nothing could bring the
        // window back, since a second launch only focuses it.
    } else {
        records_[label] = WindowRecord{};
    }
    windows_.push_back(std::make_unique<Tracked>(*this, window, label, std::move(above_page)));
}

WindowGeometry::Tracked::Tracked(WindowGeometry& geometry, GtkWindow* tracked, std::string name,
                                 std::function<int()> menu_height)
    : owner(geometry), window(tracked), label(std::move(name)), above_page(std::move(menu_height)) {
    connections[0] = connect_signal<&Tracked::changed>(tracked, "configure-event", this);
    connections[1] = connect_signal<&Tracked::state_changed>(tracked, "window-state-event", this);
    connections[2] = connect_signal<&Tracked::closing>(tracked, "delete-event", this);
    connections[3] = connect_signal<&Tracked::destroyed>(tracked, "destroy", this);
}

// A window manager that maximizes or goes full screen may move and size the
// window before it says so, so a size or position is recorded only once the
// events waiting behind it are handled: by then the state that explains it
// is known, and the normal geometry is not overwritten.
gboolean WindowGeometry::Tracked::changed(GdkEvent*) {
    if (!pending)
        pending =
            SourceId(g_idle_add_full(G_PRIORITY_LOW, callback<&Tracked::settled>, this, nullptr));
    return FALSE;
}

gboolean WindowGeometry::Tracked::settled() {
    pending.forget();
    owner.observe(*this, false);
    return G_SOURCE_REMOVE;
}

gboolean WindowGeometry::Tracked::state_changed(GdkEventWindowState*) {
    owner.observe(*this, false);
    return FALSE;
}

gboolean WindowGeometry::Tracked::closing(GdkEvent*) {
    owner.observe(*this, true);
    return FALSE; // closing goes on as usual
}

void WindowGeometry::Tracked::destroyed() {
    window = nullptr;
    pending.remove();
}

void WindowGeometry::observe(Tracked& t, bool whole) {
    if (!t.window || !gtk_widget_get_realized(GTK_WIDGET(t.window))) return;
    WindowRecord& record = records_[t.label];
    WindowSnapshot s = snapshot(t.window, t.above_page());
    record_move(record, s);
    // The normal size is kept current too, so a window maximized and then
    // closed still comes back at the size it had before.
    if (whole || (!s.maximized && !s.minimized && !s.fullscreen)) refresh_record(record, s);
}

void WindowGeometry::save() {
    if (!loaded_) return;
    for (auto& t : windows_)
        observe(*t, true);
    if (auto saved = save_window_records(file_, records_); !saved) warn(saved.error());
}

} // namespace vlm::shell
