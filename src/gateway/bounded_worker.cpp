/*
 * Hands jobs from the posting threads to a single worker thread through one mutex-guarded queue;
 * setting the stop flag ends the loop before another job is taken.
 */
#include "gateway/bounded_worker.h"

#include <utility>

namespace velmora::gateway {

BoundedWorker::BoundedWorker(std::size_t queueLimit) : queueLimit_(queueLimit), thread_([this] { run(); }) {}

BoundedWorker::~BoundedWorker() {
  std::deque<Job> abandoned;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    abandoned.swap(jobs_);
  }
  wake_.notify_all();
  thread_.join();
  // Runs after the join and without the lock, so the job in hand has ended and an `abandon` that
  // calls post() just gets false.
  for (Job& job : abandoned) {
    if (job.abandon) job.abandon();
  }
}

bool BoundedWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= queueLimit_) return false;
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
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.run();
  }
}

}  // namespace velmora::gateway
