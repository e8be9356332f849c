// Lifetime: ends an object's callbacks with the object. A callback that may
// run after its object is gone (a request's completion, a task posted to a
// queue) runs inside a visit: end(), called first thing in the object's
// destructor, refuses new visits and waits for those in progress. So a
// guarded callback either runs entirely while the object lives or does
// nothing, whichever thread it runs on.
//
// Threads: visits from any thread; a visit may nest inside another on the
// same thread. REQUIRES: end() is not called from inside a visit (it would
// wait for itself), and a visit never waits for the thread that calls end()
// (visits post to queues; they never block on them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::engine {

class Lifetime {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable left;
    std::size_t visits = 0;  // guarded by mutex
    bool alive = true;       // guarded by mutex
  };

  // Keeps the object alive while it exists; empty (false) once it has ended.
  class Visit {
   public:
    explicit Visit(std::shared_ptr<State> state);
    ~Visit();
    Visit(Visit&& other) noexcept : state_(std::move(other.state_)) {}
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    Visit& operator=(Visit&&) = delete;
    explicit operator bool() const { return state_ != nullptr; }

   private:
    std::shared_ptr<State> state_;  // null: no visit
  };

  Lifetime() = default;
  // Ends the lifetime if end() was not called.
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Visit visit() const { return Visit(state_); }

  // Refuses new visits and waits until those in progress have left. Safe to
  // call twice.
  void end();

  // `callback` wrapped to run inside a visit, or not at all. The wrapper may
  // be copied to any thread and outlive this object.
  template <typename Callback>
  auto guard(Callback callback) const {
    return [state = state_, callback = std::move(callback)](auto&&... arguments) mutable {
      if (Visit visiting(state); visiting) callback(std::forward<decltype(arguments)>(arguments)...);
    };
  }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora::engine
