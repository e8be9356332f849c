// Observable<T>: a value that tells its observers when it changes, for the
// live state views show (the engine's status line and mood, the recorder's
// flags).
//
// Threads: get() from any thread. set() on the main queue only; observers run
// on the setting thread, after the value is stored and outside the lock, so
// an observer may read (or set) the value again. Engine paths running
// elsewhere post their assignments to the main queue first.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::platform {

// Keeps an observation alive; observing stops when the last copy goes away.
using ObservationToken = std::shared_ptr<void>;

template <typename T>
class Observable {
 public:
  using Observer = std::function<void(const T&)>;

  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // REQUIRES: called on the main queue.
  void set(T value) {
    std::vector<std::shared_ptr<Observer>> toCall;
    {
      std::lock_guard lock(mutex_);
      value_ = value;
      std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
      for (const auto& weak : observers_) {
        if (auto observer = weak.lock()) toCall.push_back(std::move(observer));
      }
    }
    for (const auto& observer : toCall) (*observer)(value);
  }

  // Calls `observer` with the new value after every set() while the returned
  // token is kept.
  // Observing does not change the value, so a read-only holder may observe.
  [[nodiscard]] ObservationToken observe(Observer observer) const {
    auto shared = std::make_shared<Observer>(std::move(observer));
    std::lock_guard lock(mutex_);
    observers_.push_back(shared);
    return shared;
  }

 private:
  mutable std::mutex mutex_;
  T value_;                                        // guarded by mutex_
  mutable std::vector<std::weak_ptr<Observer>> observers_;  // guarded by mutex_
};

}  // namespace velmora::platform
