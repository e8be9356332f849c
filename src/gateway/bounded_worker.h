// BoundedWorker: one thread of its own that runs posted jobs in order, with
// a bounded queue, so slow work (a large body, a synthesis) never runs on a
// listener's I/O thread and a flood of it cannot grow without end.
//
// post() may be called from any thread and never blocks: it refuses a job
// when `queueLimit` jobs already wait or the worker is stopping. The
// destructor runs no further job: it calls `abandon` of every job still
// waiting (on the destroying thread), finishes the job in hand and joins the
// thread. Jobs must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::gateway {

class BoundedWorker {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> abandon;  // may be empty
  };

  explicit BoundedWorker(std::size_t queueLimit);
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // True when the job was queued; false (the job is dropped uncalled) when
  // the queue is full or the worker is stopping.
  bool post(Job job);

 private:
  void run();

  const std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;     // last: starts once the members above exist
};

}  // namespace velmora::gateway
