// WorkTracker: knows when the engine has nothing left to do. It wraps the
// main queue, the store queue and the HTTP client of a Platform and counts
// every task posted and every request sent until it has finished running (a request counts
// until its completion has returned). Work only ever starts from work that
// is still counted, so once the count reaches zero nothing more will happen
// until the caller starts something: a command can finish the mood guess,
// summary, memory and reflection its turn started before it exits.
//
// Threads: platform() pieces follow the wrapped ones' contracts; the waits
// may be called from any thread except the main queue's own. The wrapped
// Platform objects must outlive the tracker, and the tracker everything that
// uses its platform().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace velmora::engine {

class WorkTracker {
 public:
  explicit WorkTracker(const platform::Platform& base);
  ~WorkTracker();
  WorkTracker(const WorkTracker&) = delete;
  WorkTracker& operator=(const WorkTracker&) = delete;

  // The base platform with the counting queue and HTTP client, and `log` in
  // place of the base log when given.
  platform::Platform platform(platform::Log* log = nullptr);

  // Tasks and requests started and not yet finished.
  std::size_t outstanding() const;
  // Blocks until nothing is outstanding.
  void waitUntilQuiet();
  // Blocks until `done` holds or nothing is outstanding, re-checking after
  // every finished piece of work or every `poll`; true when `done` held.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds poll);

 private:
  struct Counter;
  class Ticket;
  class Queue;
  class Http;
  std::shared_ptr<Counter> counter_;
  platform::Platform base_;
  std::unique_ptr<Queue> queue_;
  std::unique_ptr<Queue> storeQueue_;
  std::unique_ptr<Http> http_;
};

}  // namespace velmora::engine
