// IoLoops: a fixed set of event loops, each one Asio io_context run by one
// thread of its own, so work that stays on a loop never changes threads and
// needs no locks or strands. An HTTP server's connections and an HTTP
// client's transfers can share the same loops (see startHttpServer,
// makeLoopHttpClient and makeCurlHttpClient): a request that arrives on a
// loop is forwarded, answered upstream and written back on that loop.
//
// The loops run from construction until stop() (or the destructor), which
// stops them and joins their threads; what was still queued is destroyed
// with the IoLoops. Users of the loops (servers, clients) stop their own work
// first. stop(), runOn() and the destructor must not run on a loop thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace boost::asio {
class io_context;
}

namespace velmora::platform {

class IoLoops {
 public:
  // At least one loop, whatever `count` says. `prepareThread`, when given,
  // runs on each loop's thread before that loop runs anything else.
  explicit IoLoops(int count, std::function<void()> prepareThread = {});
  ~IoLoops();
  IoLoops(const IoLoops&) = delete;
  IoLoops& operator=(const IoLoops&) = delete;

  std::size_t size() const;
  boost::asio::io_context& loop(std::size_t index);
  // The loop whose thread is calling, or none. Any thread.
  std::optional<std::size_t> current() const;
  // A loop for work that comes from outside the loops, in turn. Any thread.
  std::size_t next();
  // Runs `job` on loop `index` and returns when it has run. Not from a loop thread.
  void runOn(std::size_t index, const std::function<void()>& job);

  // Idempotent.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::platform
