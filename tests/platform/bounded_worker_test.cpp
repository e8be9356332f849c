/*
 * Tests a worker with a fixed number of threads and a limited queue: which jobs it takes, which it
 * refuses and what becomes of them when it is destroyed. The jobs report their start through
 * promises and then block on one shared gate, so a test knows which threads are busy before it
 * posts more.
 */
#include "platform/bounded_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// A job that says when it starts and then waits until the test opens its gate.
struct HeldJobs {
  std::shared_future<void> gate;
  std::vector<std::promise<void>> started;
  std::vector<std::future<void>> startedSeen;
  std::atomic<int> finished{0};
  std::atomic<int> abandoned{0};

  // A promise gives out its future only once, so all futures are taken here and the tests can wait
  // on the same one repeatedly.
  explicit HeldJobs(std::shared_future<void> opened, int count) : gate(std::move(opened)), started(count) {
    for (auto& promise : started) startedSeen.push_back(promise.get_future());
  }

  // The first callback is the work, the second runs if the job is dropped while waiting. Both use
  // `this`, so the HeldJobs must outlive the worker. An index may run only once, as a promise
  // cannot be set twice.
  BoundedWorker::Job job(int index) {
    return {[this, index] {
              started[index].set_value();
              gate.wait();
              ++finished;
            },
            [this] { ++abandoned; }};
  }
};

TEST(BoundedWorkerTest, RunsAsManyJobsAsThreadsAndQueuesOnlyUpToItsLimit) {
  std::promise<void> open;
  HeldJobs jobs(open.get_future().share(), 4);
  {
    // The inner block destroys the worker before the counters are read; a job raises `finished`
    // only after the gate has opened, possibly later than the last check inside.
    BoundedWorker worker(/*queueLimit=*/1, /*threads=*/2);
    ASSERT_TRUE(worker.post(jobs.job(0)));
    ASSERT_TRUE(worker.post(jobs.job(1)));
    ASSERT_EQ(jobs.startedSeen[0].wait_for(10s), std::future_status::ready);
    ASSERT_EQ(jobs.startedSeen[1].wait_for(10s), std::future_status::ready) << "both threads run at once";
    EXPECT_TRUE(worker.post(jobs.job(2))) << "one may wait";
    EXPECT_FALSE(worker.post(jobs.job(3))) << "both threads busy and the queue full";
    open.set_value();
    ASSERT_EQ(jobs.startedSeen[2].wait_for(10s), std::future_status::ready)
        << "the waiting job runs once a thread frees";
  }
  EXPECT_EQ(jobs.finished, 3);
  // Job 3 was refused, yet it does not count as abandoned: only the return value of post() reports
  // a refusal.
  EXPECT_EQ(jobs.abandoned, 0);
  EXPECT_EQ(jobs.startedSeen[3].wait_for(0s), std::future_status::timeout) << "a refused job never runs";
}

TEST(BoundedWorkerTest, WithoutAQueueTakesAJobOnlyWhileAThreadIsFree) {
  std::promise<void> open;
  HeldJobs jobs(open.get_future().share(), 3);
  BoundedWorker worker(/*queueLimit=*/0);
  ASSERT_TRUE(worker.post(jobs.job(0)));
  // Without this wait the next post could come before the job has started.
  ASSERT_EQ(jobs.startedSeen[0].wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(worker.post(jobs.job(1)));
  open.set_value();
  // The thread frees once the job has returned; a later post is taken.
  bool taken = false;
  for (int attempt = 0; attempt < 1000 && !taken; ++attempt) {
    taken = worker.post(jobs.job(2));
    if (!taken) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(taken);
  EXPECT_EQ(jobs.startedSeen[2].wait_for(10s), std::future_status::ready);
}

TEST(BoundedWorkerTest, StoppingFinishesTheJobsInHandAndAbandonsTheWaitingOnes) {
  std::promise<void> open;
  HeldJobs jobs(open.get_future().share(), 3);
  auto worker = std::make_unique<BoundedWorker>(/*queueLimit=*/2);
  ASSERT_TRUE(worker->post(jobs.job(0)));
  ASSERT_EQ(jobs.startedSeen[0].wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(worker->post(jobs.job(1)));
  ASSERT_TRUE(worker->post(jobs.job(2)));
  // Destroying the worker blocks until job 0 returns, and job 0 waits for the gate this thread
  // opens, so the reset has to run on another thread.
  auto stopped = std::async(std::launch::async, [&worker] { worker.reset(); });
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "waits for the job in hand";
  open.set_value();
  // Once get() returns the worker is gone and the counters are final.
  stopped.get();
  EXPECT_EQ(jobs.finished, 1);
  EXPECT_EQ(jobs.abandoned, 2);
}

}  // namespace
}  // namespace velmora::platform
