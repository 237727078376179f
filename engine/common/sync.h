// Locks that own their data and poison when a holder fails while holding them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "engine/common/panic.h"

namespace quarrix {

namespace sync_detail {

// A guard notes how many exceptions were in flight when it was made; more at its end means
// the holder is unwinding, and the data may be half changed.
class PoisonWatch {
  public:
    PoisonWatch() : exceptions_(std::uncaught_exceptions()) {}
    bool unwinding() const { return std::uncaught_exceptions() > exceptions_; }

  private:
    int exceptions_;
};

}  // namespace sync_detail

template <class T>
class Mutex {
  public:
    class Guard {
      public:
        Guard(Guard&&) = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && watch_.unwinding()) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        // For waiting on a std::condition_variable; the lock is held again on return.
        std::unique_lock<std::mutex>& native() { return lock_; }

        template <class Pred>
        void wait(std::condition_variable& cv, Pred pred) {
            cv.wait(lock_, std::move(pred));
        }

      private:
        friend class Mutex;
        explicit Guard(Mutex* owner) : owner_(owner), lock_(owner->mutex_) {}

        Mutex* owner_;
        std::unique_lock<std::mutex> lock_;
        sync_detail::PoisonWatch watch_;
    };

    Mutex() = default;
    explicit Mutex(T value) : value_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Stops the thread with `message` when the lock is poisoned.
    Guard lock(std::string_view message) {
        Guard guard(this);
        QX_CHECK(!is_poisoned(), std::string(message));
        return guard;
    }
    // Nothing when the lock is poisoned: for callers that report it as an error value.
    std::optional<Guard> checked_lock() {
        Guard guard(this);
        if (is_poisoned()) {
            return std::nullopt;
        }
        return guard;
    }
    // For a caller that logs the poisoning and goes on with the data as it is.
    Guard lock_ignoring_poison() { return Guard(this); }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

template <class T>
class RwLock {
  public:
    class ReadGuard {
      public:
        ReadGuard(ReadGuard&&) = default;
        const T& operator*() const { return owner_->value_; }
        const T* operator->() const { return &owner_->value_; }

      private:
        friend class RwLock;
        explicit ReadGuard(RwLock* owner) : owner_(owner), lock_(owner->mutex_) {}
        RwLock* owner_;
        std::shared_lock<std::shared_mutex> lock_;
    };

    // Only a write guard poisons: readers cannot leave the data half changed.
    class WriteGuard {
      public:
        WriteGuard(WriteGuard&&) = default;
        ~WriteGuard() {
            if (lock_.owns_lock() && watch_.unwinding()) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class RwLock;
        explicit WriteGuard(RwLock* owner) : owner_(owner), lock_(owner->mutex_) {}
        RwLock* owner_;
        std::unique_lock<std::shared_mutex> lock_;
        sync_detail::PoisonWatch watch_;
    };

    RwLock() = default;
    explicit RwLock(T value) : value_(std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    ReadGuard read(std::string_view message) {
        ReadGuard guard(this);
        QX_CHECK(!is_poisoned(), std::string(message));
        return guard;
    }
    WriteGuard write(std::string_view message) {
        WriteGuard guard(this);
        QX_CHECK(!is_poisoned(), std::string(message));
        return guard;
    }
    std::optional<ReadGuard> checked_read() {
        ReadGuard guard(this);
        if (is_poisoned()) {
            return std::nullopt;
        }
        return guard;
    }
    std::optional<WriteGuard> checked_write() {
        WriteGuard guard(this);
        if (is_poisoned()) {
            return std::nullopt;
        }
        return guard;
    }
    ReadGuard read_ignoring_poison() { return ReadGuard(this); }
    WriteGuard write_ignoring_poison() { return WriteGuard(this); }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  private:
    std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace quarrix
