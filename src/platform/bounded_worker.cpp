/*
 * Runs posted jobs on a fixed set of threads that share one mutex-guarded queue and sleep on a
 * condition variable until there is work or a stop.
 */
#include "platform/bounded_worker.h"

#include <utility>

namespace velmora::platform {

BoundedWorker::BoundedWorker(std::size_t queueLimit, std::size_t threads)
    : queueLimit_(queueLimit), threadCount_(threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BoundedWorker::~BoundedWorker() {
  std::deque<Job> abandoned;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    abandoned.swap(jobs_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // Called after the joins and without the mutex, so no job is running by then.
  for (Job& job : abandoned) {
    if (job.abandon) job.abandon();
  }
}

bool BoundedWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    // Jobs waiting beyond the free threads are the queue.
    const std::size_t free = threadCount_ - running_;
    // With 2 threads, 1 running and a limit of 3, one thread is free and up to 4 jobs may wait.
    if (stopping_ || jobs_.size() >= free + queueLimit_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void BoundedWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Checked before taking a job, so a stop wins over waiting work.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job.run();
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace velmora::platform
