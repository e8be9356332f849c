/*
 * Counts work by wrapping it: a task or HTTP completion passed on is captured in a closure with a
 * Ticket, which raises the shared Counter at once and lowers it when the work has run or its last
 * copy is destroyed. The ticket is released only after the work returns, so whatever that work
 * posts through the wrappers is counted first and the count cannot touch zero in between. The wait
 * methods sleep on the same Counter.
 */
#include "engine/work_tracker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velmora::engine {

struct WorkTracker::Counter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t outstanding = 0;  // guarded by mutex

  void add() {
    std::lock_guard lock(mutex);
    ++outstanding;
  }
  void done() {
    {
      std::lock_guard lock(mutex);
      --outstanding;
    }
    changed.notify_all();
  }
};

// One count, held from when the work is handed over until it has run; work
// that is dropped unrun (a queue shutting down) releases it when the last
// copy of it goes away.
class WorkTracker::Ticket {
 public:
  explicit Ticket(std::shared_ptr<Counter> counter) : held_(std::make_shared<Held>(std::move(counter))) {}
  void release() const { held_->release(); }

 private:
  struct Held {
    explicit Held(std::shared_ptr<Counter> c) : counter(std::move(c)) { counter->add(); }
    ~Held() { release(); }
    void release() {
      // The exchange lets one caller through, so the explicit release and the later one from the
      // destructor lower the count once.
      if (!released.exchange(true)) counter->done();
    }
    std::shared_ptr<Counter> counter;
    std::atomic<bool> released{false};
  };
  // std::function may copy the closure; the copies share one Held and so stand for one count.
  std::shared_ptr<Held> held_;
};

class WorkTracker::Queue final : public platform::MainQueue {
 public:
  Queue(platform::MainQueue& inner, std::shared_ptr<Counter> counter) : inner_(inner), counter_(std::move(counter)) {}
  void post(Task task) override { inner_.post(track(std::move(task))); }
  void postAfter(std::chrono::milliseconds delay, Task task) override {
    inner_.postAfter(delay, track(std::move(task)));
  }
  bool isCurrent() const override { return inner_.isCurrent(); }

 private:
  Task track(Task task) {
    return [ticket = Ticket(counter_), task = std::move(task)] {
      task();
      ticket.release();
    };
  }
  platform::MainQueue& inner_;
  std::shared_ptr<Counter> counter_;
};

class WorkTracker::Http final : public platform::HttpClient {
 public:
  Http(platform::HttpClient& inner, std::shared_ptr<Counter> counter) : inner_(inner), counter_(std::move(counter)) {}
  void send(platform::HttpRequest request, platform::HttpCompletion completion) override {
    inner_.send(std::move(request), [ticket = Ticket(counter_), completion = std::move(completion)](
                                        platform::HttpResult result) {
      completion(std::move(result));
      ticket.release();
    });
  }

 private:
  platform::HttpClient& inner_;
  std::shared_ptr<Counter> counter_;
};

WorkTracker::WorkTracker(const platform::Platform& base)
    : counter_(std::make_shared<Counter>()),
      base_(base),
      queue_(std::make_unique<Queue>(base.mainQueue, counter_)),
      storeQueue_(std::make_unique<Queue>(base.storeQueue, counter_)),
      http_(std::make_unique<Http>(base.http, counter_)) {}

// Defined here because the header only declares Queue and Http, and unique_ptr needs the complete
// types to delete them.
WorkTracker::~WorkTracker() = default;

platform::Platform WorkTracker::platform(platform::Log* log) {
  return {base_.clock, base_.random, *queue_, *http_, base_.prefs, base_.paths, log ? *log : base_.log, *storeQueue_};
}

std::size_t WorkTracker::outstanding() const {
  std::lock_guard lock(counter_->mutex);
  return counter_->outstanding;
}

void WorkTracker::waitUntilQuiet() {
  std::unique_lock lock(counter_->mutex);
  counter_->changed.wait(lock, [this] { return counter_->outstanding == 0; });
}

bool WorkTracker::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
  while (true) {
    if (done()) return true;
    std::unique_lock lock(counter_->mutex);
    if (counter_->outstanding == 0) {
      // `done` runs without the lock, so it may call outstanding(), which takes the same mutex.
      // The last work may have made it true since the check above, hence the second look.
      lock.unlock();
      return done();
    }
    // Work that finishes between the call of `done` and the locking sends its wake-up too early
    // for this wait; `poll` bounds the delay.
    counter_->changed.wait_for(lock, poll);
  }
}

}  // namespace velmora::engine
