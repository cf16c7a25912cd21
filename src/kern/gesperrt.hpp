#pragma once
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// A value behind a mutex that remembers when a holder failed: a guard that is
// destroyed while an exception unwinds (or that is marked failed by hand)
// poisons the lock, and every later taker is refused. Half-finished work on
// the database must not be mistaken for a consistent state.
inline constexpr const char* kVergiftet = "poisoned lock: another task failed inside";

template <class T>
class Gesperrt {
 public:
  explicit Gesperrt(T wert) : wert_(std::move(wert)) {}

  class Zugriff {
   public:
    Zugriff(Zugriff&& o) noexcept
        : g_(std::exchange(o.g_, nullptr)), sperre_(std::move(o.sperre_)), ausnahmen_(o.ausnahmen_) {}
    Zugriff& operator=(Zugriff&&) = delete;
    ~Zugriff() {
      if (g_ && std::uncaught_exceptions() > ausnahmen_) g_->vergiften();
    }
    T& operator*() { return g_->wert_; }
    T* operator->() { return &g_->wert_; }
    // Marks the lock poisoned without an exception (an operation that failed
    // half-way through and left the value inconsistent).
    void fehlgeschlagen() { g_->vergiften(); }

   private:
    friend class Gesperrt;
    explicit Zugriff(Gesperrt* g) : g_(g), sperre_(g->mutex_), ausnahmen_(std::uncaught_exceptions()) {}
    Zugriff(Gesperrt* g, std::try_to_lock_t)
        : g_(g), sperre_(g->mutex_, std::try_to_lock), ausnahmen_(std::uncaught_exceptions()) {}
    Gesperrt* g_;
    std::unique_lock<std::mutex> sperre_;
    int ausnahmen_;
  };

  std::expected<Zugriff, std::string> sperren() {
    Zugriff z(this);
    if (vergiftet_.load()) return std::unexpected(std::string(kVergiftet));
    return z;
  }

  // The value only if it is free now and not poisoned; never waits.
  std::optional<Zugriff> versuchen() {
    Zugriff z(this, std::try_to_lock);
    if (!z.sperre_.owns_lock() || vergiftet_.load()) return std::nullopt;
    return std::optional<Zugriff>(std::move(z));
  }

  void vergiften() { vergiftet_.store(true); }
  bool vergiftet() const { return vergiftet_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> vergiftet_{false};
  T wert_;
};
