#pragma once

// Owning handles for what GLib hands out: GObject references, GError, strings
// and other values freed by a function of their own.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace vlm::shell {

template <auto Free>
struct CDeleter {
    template <typename T>
    void operator()(T* p) const noexcept {
        Free(p);
    }
};

// A value freed by `Free`: GlibPtr<GError, g_error_free>.
template <typename T, auto Free>
using GlibPtr = std::unique_ptr<T, CDeleter<Free>>;

using GErrorPtr = GlibPtr<GError, g_error_free>;
using GCharPtr = GlibPtr<char, g_free>;
using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GVariantPtr = GlibPtr<GVariant, g_variant_unref>;

// One reference to a GObject. `adopt` takes a reference the caller was given
// (transfer full); `retain` adds one to a borrowed object.
template <typename T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

  private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Whether an asynchronous call ended because its cancellable was cancelled
// (its owner is gone).
inline bool is_cancelled(const GErrorPtr& error) {
    return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// A GError's message, or `fallback` when there is no error.
inline std::string error_text(const GErrorPtr& error, const char* fallback = "unknown error") {
    return error ? error->message : fallback;
}

} // namespace vlm::shell
