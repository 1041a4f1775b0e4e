/*
 * Ties a GObject signal handler to a C++ object's lifetime. connect() wraps the new handler id in
 * a Connection, whose weak pointer makes GLib null instance_ when the object dies first, so a
 * later disconnect() does nothing. Ownership moves but is not copied, so one handle at a time
 * disconnects a handler.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace vlm::shell {

// A signal connection that is disconnected when the handle goes away.
class Connection {
  public:
    Connection() = default;
    Connection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    Connection(Connection&& other) noexcept { *this = std::move(other); }
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = other.instance_;
            id_ = std::exchange(other.id_, 0);
            if (instance_) {
                // GLib stores the address of the pointer it will null, so the registration has to
                // move from the old handle's field to this one. Otherwise GLib would later write
                // into a handle that may be gone.
                g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
            other.instance_ = nullptr;
        }
        return *this;
    }
    ~Connection() { disconnect(); }
    void disconnect() {
        if (instance_) {
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            if (id_) g_signal_handler_disconnect(instance_, id_);
        }
        instance_ = nullptr;
        id_ = 0;
    }
    gulong id() const { return id_; }
    gpointer instance() const { return instance_; }

  private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

template <typename F>
Connection connect(gpointer instance, const char* signal, F callback, gpointer data) {
    return Connection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

} // namespace vlm::shell
