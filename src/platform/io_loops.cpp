// Each loop is an io_context with a concurrency hint of 1 (its one thread
// runs it, so Asio's scheduler never wakes another thread for a handler; its
// internal locks stay, since other threads post to the loop) and a work
// guard that keeps run() going while the loop has nothing to do.
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/io_loops.h"

namespace velmora::platform {

namespace net = boost::asio;

struct IoLoops::State {
  using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<std::optional<WorkGuard>> guards;
  std::vector<std::thread> threads;
  std::atomic<std::size_t> turn{0};
  std::mutex stopMutex;
  bool stopped = false;  // guarded by stopMutex
};

IoLoops::IoLoops(int count, std::function<void()> prepareThread) : state_(std::make_unique<State>()) {
  const std::size_t loops = count < 1 ? 1 : static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < loops; ++i) {
    state_->contexts.push_back(std::make_unique<net::io_context>(1));
    state_->guards.emplace_back(state_->contexts.back()->get_executor());
  }
  for (auto& context : state_->contexts) {
    state_->threads.emplace_back([&context, prepareThread] {
      if (prepareThread) prepareThread();
      context->run();
    });
  }
}

IoLoops::~IoLoops() { stop(); }

std::size_t IoLoops::size() const { return state_->contexts.size(); }

net::io_context& IoLoops::loop(std::size_t index) { return *state_->contexts[index]; }

std::optional<std::size_t> IoLoops::current() const {
  for (std::size_t i = 0; i < state_->contexts.size(); ++i) {
    if (state_->contexts[i]->get_executor().running_in_this_thread()) return i;
  }
  return std::nullopt;
}

std::size_t IoLoops::next() { return state_->turn.fetch_add(1, std::memory_order_relaxed) % state_->contexts.size(); }

void IoLoops::runOn(std::size_t index, const std::function<void()>& job) {
  std::promise<void> done;
  net::post(*state_->contexts[index], [&job, &done] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

void IoLoops::stop() {
  std::lock_guard lock(state_->stopMutex);
  if (state_->stopped) return;
  state_->stopped = true;
  for (auto& guard : state_->guards) guard.reset();
  for (auto& context : state_->contexts) context->stop();
  for (auto& thread : state_->threads) thread.join();
  state_->threads.clear();
}

}  // namespace velmora::platform
