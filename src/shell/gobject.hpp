#pragma once

// Small RAII handles for GLib/GObject resources.

#include <glib-object.h>

#include <utility>

namespace vlm::shell {

// Owns one reference to a GObject.
template <typename T>
class Ref {
  public:
    Ref() = default;
    // Takes ownership of a reference the caller already holds.
    static Ref adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(T* object) {
        if (object) g_object_ref(object);
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) g_object_unref(object_);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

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

// Frees a GError on scope exit.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
    const char* message() const { return error ? error->message : "unknown error"; }
};

} // namespace vlm::shell
