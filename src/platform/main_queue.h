// MainQueue: the one serial queue on which every "main thread" step runs:
// engine steps after chat completions, controllers, view-state changes,
// timers of the recorder and the typewriter. The same interface serves the
// platform's store queue, a serial queue for long store work.
//
// post() and postAfter() may be called from any thread; tasks run one at a
// time, in posting order (delayed tasks when due), on the queue's own thread.
// A task must not throw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::platform {

class MainQueue {
 public:
  using Task = std::function<void()>;
  virtual ~MainQueue() = default;

  virtual void post(Task task) = 0;
  virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;
  // True when called from a task this queue is running.
  virtual bool isCurrent() const = 0;
};

// The real queue: an event-loop thread started on construction. The
// destructor stops the loop after the task in hand; tasks not yet run are
// dropped.
class EventLoopQueue final : public MainQueue {
 public:
  EventLoopQueue();
  ~EventLoopQueue() override;
  EventLoopQueue(const EventLoopQueue&) = delete;
  EventLoopQueue& operator=(const EventLoopQueue&) = delete;

  void post(Task task) override;
  void postAfter(std::chrono::milliseconds delay, Task task) override;
  bool isCurrent() const override;

  // Blocks the calling thread (never the loop's) until no task is queued and
  // none is running, with delayed tasks counted as queued only once due.
  void waitUntilIdle();

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

// A queue for tests: nothing runs until the test says so, on the test's own
// thread, and delayed tasks run when the test advances virtual time.
class ManualQueue final : public MainQueue {
 public:
  ManualQueue();
  ~ManualQueue() override;

  void post(Task task) override;
  void postAfter(std::chrono::milliseconds delay, Task task) override;
  bool isCurrent() const override;

  // Runs every task that is due, including tasks posted by those tasks;
  // returns how many ran.
  std::size_t runPending();
  // Moves virtual time forward by `delta`, running each delayed task at its
  // due time in order (and what it posts); returns how many ran.
  std::size_t advance(std::chrono::milliseconds delta);
  // Blocks until at least one task is due (posted from another thread, for
  // example an HTTP completion) or `timeout` passes; true when one is due.
  bool waitForTask(std::chrono::milliseconds timeout);
  std::size_t pendingCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::platform
