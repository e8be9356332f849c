// BoundedWorker: threads of its own that run posted jobs in the order they
// were posted, with a bounded queue, so slow work (a large body, a synthesis,
// a picture's decode) never runs on a listener's I/O thread and a flood of it
// cannot grow without end.
//
// post() may be called from any thread and never blocks: it refuses a job
// when every thread is busy and `queueLimit` jobs already wait, or when the
// worker is stopping. The destructor runs no further job: it calls `abandon`
// of every job still waiting (on the destroying thread), finishes the jobs in
// hand and joins the threads. Jobs must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::platform {

class BoundedWorker {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> abandon;  // may be empty
  };

  // REQUIRES: threads >= 1.
  explicit BoundedWorker(std::size_t queueLimit, std::size_t threads = 1);
  ~BoundedWorker();
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // True when the job was taken; false (the job is dropped uncalled) when
  // no thread is free and the queue is full, or the worker is stopping.
  bool post(Job job);

 private:
  void run();

  const std::size_t queueLimit_;
  const std::size_t threadCount_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;     // guarded by mutex_
  std::size_t running_ = 0;  // jobs in hand, guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  std::vector<std::thread> threads_;  // last: start once the members above exist
};

}  // namespace velmora::platform
