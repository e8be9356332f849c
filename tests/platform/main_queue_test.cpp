/*
 * Tests two task queues: EventLoopQueue, whose tasks run on the queue's own thread, and
 * ManualQueue, whose tasks run inside the test's calls to runPending() and advance(). The threaded
 * tests let tasks fill local containers without a lock and read them back after waitUntilIdle().
 * The ManualQueue tests move virtual time by hand, so the order they expect does not hang on real
 * timing.
 */
#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

using std::chrono::milliseconds;

TEST(EventLoopQueueTest, RunsTasksInPostingOrderOnItsOwnThread) {
  EventLoopQueue queue;
  std::vector<int> order;  // touched only on the loop thread
  std::vector<bool> current;
  EXPECT_FALSE(queue.isCurrent());
  // Hold the loop until everything is posted, so that the task posted by
  // task 0 is queued behind all 50.
  std::promise<void> allPosted;
  // A shared_future keeps this lambda copyable, which a plain future would not.
  queue.post([gate = allPosted.get_future().share()] { gate.wait(); });
  for (int i = 0; i < 50; ++i) {
    // i is captured by value because the loop has moved on by the time the held tasks run.
    queue.post([&, i] {
      order.push_back(i);
      current.push_back(queue.isCurrent());
      // A task posted by a task runs after everything already queued.
      if (i == 0) queue.post([&] { order.push_back(100); });
    });
  }
  allPosted.set_value();
  queue.waitUntilIdle();

  // Order gets 51 entries, 0 to 49 and then 100; current gets 50, since the nested task does not
  // record there.
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(current, std::vector<bool>(50, true));
}

TEST(EventLoopQueueTest, PostsFromManyThreadsAllRunInEachThreadsOrder) {
  EventLoopQueue queue;
  constexpr int kThreads = 4, kPerThread = 200;
  // Sized before any thread starts, so the outer vector never reallocates. The pushes happen
  // inside queued tasks, not on the posting threads.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) queue.post([&, t, i] { seen[t].push_back(i); });
    });
  }
  // Joining comes first: the queue could be idle for a moment while a poster still has tasks to
  // post.
  for (auto& poster : posters) poster.join();
  queue.waitUntilIdle();

  std::vector<int> expected;
  for (int i = 0; i < kPerThread; ++i) expected.push_back(i);
  // Order is checked within each poster only; how the four interleave is left open.
  for (const auto& perThread : seen) EXPECT_EQ(perThread, expected);
}

TEST(EventLoopQueueTest, DelayedTasksRunInDueOrderAfterImmediateOnes) {
  EventLoopQueue queue;
  std::vector<std::string> order;
  std::promise<void> done;
  // The longest delay is posted first and the immediate task last, so plain posting order would
  // give the reverse of what is expected.
  queue.postAfter(milliseconds(300), [&] {
    order.push_back("late");
    done.set_value();
  });
  queue.postAfter(milliseconds(100), [&] { order.push_back("soon"); });
  queue.post([&] { order.push_back("now"); });

  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // set_value() can wake this thread before the late task has returned.
  queue.waitUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
}

TEST(ManualQueueTest, RunsNothingUntilToldAndDelayedTasksByVirtualTime) {
  ManualQueue queue;
  std::vector<std::string> order;
  // The inner lambda copies name, as the parameter is gone once record returns.
  auto record = [&](std::string name) { return [&order, name] { order.push_back(name); }; };

  queue.postAfter(milliseconds(30), record("c@30"));
  queue.postAfter(milliseconds(10), [&] {
    order.push_back("b@10");
    // Posted at virtual time 10, so due at 20: before c.
    queue.postAfter(milliseconds(10), record("nested@20"));
    queue.post(record("posted@10"));
  });
  queue.postAfter(milliseconds(10), record("b2@10"));
  queue.post(record("a@0"));
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.pendingCount(), 4u);

  struct Step {
    milliseconds advance;
    std::size_t ran;
    std::vector<std::string> orderAfter;
  };
  // Virtual time after the rows is 0, 9, 10 and 35 ms. At 10 both b tasks run, then the one b
  // posted, making 3. By 35 the nested task (10 + 10) and c (30) are due, making 2.
  const Step steps[] = {
      {milliseconds(0), 1, {"a@0"}},
      {milliseconds(9), 0, {"a@0"}},
      {milliseconds(1), 3, {"a@0", "b@10", "b2@10", "posted@10"}},
      {milliseconds(25), 2, {"a@0", "b@10", "b2@10", "posted@10", "nested@20", "c@30"}},
  };
  for (const auto& step : steps) {
    const std::size_t ran = step.advance.count() == 0 ? queue.runPending() : queue.advance(step.advance);
    EXPECT_EQ(ran, step.ran) << "after advancing " << step.advance.count() << " ms";
    EXPECT_EQ(order, step.orderAfter);
  }
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualQueueTest, IsCurrentOnlyInsideItsTasks) {
  ManualQueue queue;
  // Empty until the task runs, so a task that never ran also fails the comparison with true.
  std::optional<bool> inside;
  queue.post([&] { inside = queue.isCurrent(); });
  EXPECT_FALSE(queue.isCurrent());
  queue.runPending();
  EXPECT_EQ(inside, true);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(ManualQueueTest, WaitForTaskWakesOnAPostFromAnotherThread) {
  ManualQueue queue;
  EXPECT_FALSE(queue.waitForTask(milliseconds(0)));
  queue.postAfter(milliseconds(5), [] {});
  EXPECT_FALSE(queue.waitForTask(milliseconds(0))) << "a task not yet due is not waited for";

  bool ran = false;
  std::thread poster([&] { queue.post([&] { ran = true; }); });
  EXPECT_TRUE(queue.waitForTask(std::chrono::seconds(30)));
  poster.join();
  // The count is 1 because virtual time is still 0 and the 5 ms task is not due.
  EXPECT_EQ(queue.runPending(), 1u);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velmora::platform
