/*
 * Both queues here keep their tasks in a heap ordered by due time, then posting order. In the
 * event loop, whichever thread posts pushes under the mutex, and one dedicated thread pops each
 * task, runs it with the mutex released and sleeps until the next due time. The manual queue has
 * no thread: tasks run inside runPending() or advance() on the caller's thread, against a
 * millisecond clock that only advance() moves.
 */
#include "platform/main_queue.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <queue>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// A task with its due time; ties run in posting order (seq).
template <typename Time>
struct Timed {
  Time due;
  std::uint64_t seq;
  MainQueue::Task task;
};

template <typename Time>
struct LaterFirst {
  bool operator()(const Timed<Time>& a, const Timed<Time>& b) const {
    // priority_queue keeps its greatest element on top, so "greater" has to mean later. With two
    // tasks due at 5, seq 2 compares greater than seq 1, and seq 1 comes out first.
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
  }
};

// Earliest due task on top.
template <typename Time>
class TaskHeap {
 public:
  // The heap has no lock of its own. Callers push under their queue's mutex, so seq follows the
  // order in which posters got that mutex.
  void push(Time due, MainQueue::Task task) { heap_.push(Timed<Time>{due, nextSeq_++, std::move(task)}); }
  bool hasDue(Time now) const { return !heap_.empty() && heap_.top().due <= now; }
  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }
  Time nextDue() const { return heap_.top().due; }
  // REQUIRES: !empty()
  MainQueue::Task pop() {
    // priority_queue::top() is const; the task is moved out just before pop().
    MainQueue::Task task = std::move(const_cast<Timed<Time>&>(heap_.top()).task);
    heap_.pop();
    return task;
  }

 private:
  std::priority_queue<Timed<Time>, std::vector<Timed<Time>>, LaterFirst<Time>> heap_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- EventLoopQueue

struct EventLoopQueue::Loop {
  using SteadyTime = std::chrono::steady_clock::time_point;

  std::mutex mutex;
  std::condition_variable wake;  // the loop: a task arrived or stop
  std::condition_variable idle;  // waitUntilIdle callers
  TaskHeap<SteadyTime> tasks;    // guarded by mutex
  // A popped task is no longer in the heap, so without this flag waitUntilIdle() could return
  // while the last task still runs.
  bool running = false;          // guarded by mutex: a task is in hand
  bool stopping = false;         // guarded by mutex
  std::thread thread;            // fixed after construction

  bool isIdle(SteadyTime now) const { return !running && !tasks.hasDue(now); }

  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      const auto now = std::chrono::steady_clock::now();
      if (tasks.hasDue(now)) {
        Task task = tasks.pop();
        running = true;
        // The task runs unlocked because it may post to this same queue, and the mutex is not
        // recursive.
        lock.unlock();
        task();
        task = nullptr;  // captured state dies outside the lock too
        lock.lock();
        running = false;
        // Goes back to check stopping and the heap first, so idle waiters are notified only once
        // nothing is due.
        continue;
      }
      idle.notify_all();
      if (tasks.empty()) {
        // No predicate is needed: the mutex is held from the checks above until the wait releases
        // it, and push() and the destructor change state under it, so no wake-up is lost. A
        // spurious one just repeats the loop.
        wake.wait(lock);
      } else {
        // Ends at the due time, or sooner when a push wakes the loop; the next pass then works out
        // the earliest due time again.
        wake.wait_until(lock, tasks.nextDue());
      }
    }
    idle.notify_all();
  }

  void push(SteadyTime due, Task task) {
    {
      std::lock_guard lock(mutex);
      tasks.push(due, std::move(task));
    }
    wake.notify_one();
  }
};

EventLoopQueue::EventLoopQueue() : loop_(std::make_unique<Loop>()) {
  // The thread gets a raw pointer to the Loop, which stays valid because the destructor joins
  // before loop_ is released.
  loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
}

EventLoopQueue::~EventLoopQueue() {
  assert(!isCurrent() && "an EventLoopQueue cannot be destroyed from its own task");
  {
    std::lock_guard lock(loop_->mutex);
    // Set under the mutex, so the loop cannot check the flag, miss the change and then go to sleep
    // past the notification.
    loop_->stopping = true;
  }
  loop_->wake.notify_one();
  loop_->thread.join();
}

void EventLoopQueue::post(Task task) { loop_->push(std::chrono::steady_clock::now(), std::move(task)); }

void EventLoopQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  loop_->push(std::chrono::steady_clock::now() + delay, std::move(task));
}

bool EventLoopQueue::isCurrent() const { return std::this_thread::get_id() == loop_->thread.get_id(); }

void EventLoopQueue::waitUntilIdle() {
  assert(!isCurrent() && "waitUntilIdle from the loop's own task would never return");
  std::unique_lock lock(loop_->mutex);
  // The clock is read at each check, so a delayed task that has come due in the meantime counts as
  // pending.
  loop_->idle.wait(lock, [&] { return loop_->stopping || loop_->isIdle(std::chrono::steady_clock::now()); });
}

// ---------------------------------------------------------------- ManualQueue

struct ManualQueue::State {
  using VirtualTime = std::chrono::milliseconds;

  mutable std::mutex mutex;
  std::condition_variable posted;
  TaskHeap<VirtualTime> tasks;  // guarded by mutex
  VirtualTime now{0};           // guarded by mutex
  // Atomic because isCurrent() reads it without the mutex. The default id matches no running
  // thread, so it means that no task is in hand.
  std::atomic<std::thread::id> runner{};

  void push(VirtualTime delay, Task task) {
    {
      std::lock_guard lock(mutex);
      tasks.push(now + delay, std::move(task));
    }
    posted.notify_all();
  }

  // Runs the earliest task due at or before `limit`, first moving virtual
  // time to its due time; false when none is due.
  bool runOne(VirtualTime limit) {
    Task task;
    {
      std::lock_guard lock(mutex);
      if (!tasks.hasDue(limit)) return false;
      // The max keeps virtual time from going back: a task due at 100 that is still queued when
      // the clock shows 150 runs at 150.
      now = std::max(now, tasks.nextDue());
      task = tasks.pop();
    }
    runner = std::this_thread::get_id();
    task();
    runner = std::thread::id{};
    return true;
  }
};

ManualQueue::ManualQueue() : state_(std::make_unique<State>()) {}
ManualQueue::~ManualQueue() = default;

void ManualQueue::post(Task task) { state_->push(State::VirtualTime{0}, std::move(task)); }

void ManualQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  // A negative delay counts as zero, so it cannot put a task ahead of those already due now.
  state_->push(std::max(delay, State::VirtualTime{0}), std::move(task));
}

bool ManualQueue::isCurrent() const { return state_->runner.load() == std::this_thread::get_id(); }

std::size_t ManualQueue::runPending() {
  std::size_t ran = 0;
  while (true) {
    State::VirtualTime now;
    {
      std::lock_guard lock(state_->mutex);
      now = state_->now;
    }
    // Each pass looks at the heap afresh, so a task that always reposts itself without delay keeps
    // this from returning.
    if (!state_->runOne(now)) return ran;
    ++ran;
  }
}

std::size_t ManualQueue::advance(std::chrono::milliseconds delta) {
  State::VirtualTime target;
  {
    std::lock_guard lock(state_->mutex);
    // The target is fixed before any task runs. From 100 with a delta of 50 it is 150: a task due
    // at 120 sets the clock to 120, and what it posts with a delay of 20 runs at 140, while a
    // delay of 40 gives 160 and stays queued.
    target = state_->now + delta;
  }
  std::size_t ran = 0;
  while (state_->runOne(target)) ++ran;
  {
    std::lock_guard lock(state_->mutex);
    // Covers the stretch after the last task run; the max keeps a later time already reached, for
    // instance by a task that called advance() itself.
    state_->now = std::max(state_->now, target);
  }
  return ran;
}

bool ManualQueue::waitForTask(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The timeout is real time while the virtual clock stands still, so a task posted with a
  // positive delay does not end the wait.
  return state_->posted.wait_for(lock, timeout, [&] { return state_->tasks.hasDue(state_->now); });
}

std::size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

}  // namespace velmora::platform
