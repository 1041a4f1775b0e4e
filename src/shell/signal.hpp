#pragma once

// Signal handlers with an owner. Each connection is a SignalConnection held by
// the object whose member function it calls, so the handler is disconnected
// when that object goes, whichever of the two goes first; the instance is
// watched with a weak pointer. The C callback is a noexcept trampoline: no
// exception ever crosses a GLib frame.

#include <glib-object.h>

#include <type_traits>
#include <utility>

namespace vlm::shell {

class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            if (other.instance_)
                g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
            instance_ = std::exchange(other.instance_, nullptr);
            id_ = std::exchange(other.id_, 0);
            if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() noexcept {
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

namespace detail {

// The C callbacks of a member function R Owner::Method(Args...), with the
// owner as the user data, last: `signal` for a signal, whose instance comes
// first, and `plain` for callbacks without one (sources, async results).
template <typename Owner, typename R, typename... Args>
struct Trampoline {
    template <auto Method>
    static R plain(Args... args, gpointer owner) noexcept {
        try {
            return (static_cast<Owner*>(owner)->*Method)(args...);
        } catch (...) {
            if constexpr (!std::is_void_v<R>) return R{};
        }
    }
    template <auto Method>
    static R signal(gpointer, Args... args, gpointer owner) noexcept {
        return plain<Method>(args..., owner);
    }
};

template <typename>
struct TrampolineOf;
template <typename O, typename R, typename... A>
struct TrampolineOf<R (O::*)(A...)> : Trampoline<O, R, A...> {};
template <typename O, typename R, typename... A>
struct TrampolineOf<R (O::*)(A...) noexcept> : Trampoline<O, R, A...> {};
template <typename O, typename R, typename... A>
struct TrampolineOf<R (O::*)(A...) const> : Trampoline<const O, R, A...> {};
template <typename O, typename R, typename... A>
struct TrampolineOf<R (O::*)(A...) const noexcept> : Trampoline<const O, R, A...> {};

} // namespace detail

// The C function of a signal handler that calls `Method` on the owner passed
// as the user data.
template <auto Method>
inline constexpr auto trampoline = &detail::TrampolineOf<decltype(Method)>::template signal<Method>;

// The same for a callback that has no instance: a source's, say.
template <auto Method>
inline constexpr auto callback = &detail::TrampolineOf<decltype(Method)>::template plain<Method>;

// Connects `signal` of `instance` to `Method` of `owner`; the handler's
// parameters are the signal's, without the instance and the user data.
template <auto Method, typename Owner>
[[nodiscard]] SignalConnection connect_signal(gpointer instance, const char* signal, Owner* owner) {
    const gulong id = g_signal_connect(instance, signal, G_CALLBACK(trampoline<Method>),
                                       const_cast<std::remove_const_t<Owner>*>(owner));
    return SignalConnection(instance, id);
}

// A source of the main loop (an idle, a timeout) with an owner that removes it.
class SourceId {
  public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            remove();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~SourceId() { remove(); }
    explicit operator bool() const { return id_ != 0; }
    // When the source has run for the last time (its callback said so).
    void forget() { id_ = 0; }
    void remove() noexcept {
        if (id_) g_source_remove(std::exchange(id_, 0));
    }

  private:
    guint id_ = 0;
};

} // namespace vlm::shell
