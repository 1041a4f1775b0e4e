#pragma once

// A mutual-exclusion lock that remembers when a holder left it abnormally.
//
// If an exception propagates out of a locked section, the guard's destructor
// marks the lock broken before releasing it; every later holder sees the mark
// and decides what a broken lock means for it (readers fall back to defaults,
// writers skip). Nothing in the program is expected to throw while holding one
// of these locks; the mark makes such a fault visible instead of letting later
// callers trust half-updated state.

#include <exception>
#include <mutex>
#include <utility>

namespace vlm {

class BreakableMutex {
  public:
    class Guard {
      public:
        explicit Guard(BreakableMutex& mutex)
            : mutex_(mutex), lock_(mutex.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) mutex_.broken_ = true;
        }
        // Whether an earlier holder left the lock abnormally.
        bool broken() const { return mutex_.broken_; }

      private:
        BreakableMutex& mutex_;
        std::lock_guard<std::mutex> lock_;
        int exceptions_;
    };

    BreakableMutex() = default;
    BreakableMutex(const BreakableMutex&) = delete;
    BreakableMutex& operator=(const BreakableMutex&) = delete;

    [[nodiscard]] Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    bool broken_ = false; // guarded by mutex_
};

// A value that is only reached while holding its BreakableMutex.
template <class T>
class Locked {
  public:
    class Guard {
      public:
        Guard(BreakableMutex& mutex, T& value) : guard_(mutex), value_(value) {}
        bool broken() const { return guard_.broken(); }
        T& operator*() const { return value_; }
        T* operator->() const { return &value_; }

      private:
        BreakableMutex::Guard guard_;
        T& value_;
    };

    explicit Locked(T value) : value_(std::move(value)) {}

    [[nodiscard]] Guard lock() { return Guard(mutex_, value_); }

  private:
    BreakableMutex mutex_;
    T value_;
};

} // namespace vlm
