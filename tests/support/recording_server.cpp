/*
 * Records requests and answers them from a script, a handler or a default response. Server
 * callbacks store the request, pick the answer under the mutex and either send it at once or put
 * it in a delayed list that a timer thread empties. One condition variable wakes both the timer
 * and tests waiting for requests, so each waiter rechecks its own condition after waking.
 */
#include "support/recording_server.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velmora::testing {

RecordingServer::RecordingServer(platform::HttpServerOptions options) {
  options.host = "127.0.0.1";
  options.port = 0;
  // The timer is running before the first request can arrive. If the server then fails to start,
  // the thread must be joined here: the destructor doesn't run after a throwing constructor, and
  // destroying a joinable std::thread ends the process.
  timer_ = std::thread([this] { sendWhenDue(); });
  auto started = platform::startHttpServer(
      std::move(options), [this](ServerRequest request, platform::Responder respond) {
        onRequest(std::move(request), std::move(respond));
      });
  if (!started) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    timer_.join();
    throw std::runtime_error("RecordingServer cannot start: " + started.error().description);
  }
  server_ = std::move(started).value();
}

RecordingServer::~RecordingServer() {
  server_->stop();
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the timer can't miss it between testing the flag and starting to
    // wait, which would leave join() hanging.
    stopping_ = true;
  }
  changed_.notify_all();
  timer_.join();
}

std::string RecordingServer::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

std::uint16_t RecordingServer::port() const { return server_->port(); }

void RecordingServer::enqueue(ServerResponse response, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(response), delay);
}

void RecordingServer::setHandler(Handler handler, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  handlerDelay_ = delay;
}

std::vector<ServerRequest> RecordingServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

ServerRequest RecordingServer::lastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::logic_error("RecordingServer::lastRequest: no request has arrived");
  return requests_.back();
}

bool RecordingServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RecordingServer::onRequest(ServerRequest request, platform::Responder respond) {
  ServerResponse response;
  std::chrono::milliseconds delay{};
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because the handler still needs the request below.
    requests_.push_back(request);
    if (!script_.empty()) {
      std::tie(response, delay) = std::move(script_.front());
      script_.pop_front();
    } else {
      // Copied out so the handler runs without the mutex and may itself call members that lock it.
      handler = handler_;
      delay = handlerDelay_;
    }
  }
  changed_.notify_all();
  if (handler) response = handler(request);
  if (delay.count() <= 0) return respond(std::move(response));
  {
    std::lock_guard lock(mutex_);
    delayed_.push_back(Delayed{std::chrono::steady_clock::now() + delay, std::move(respond), std::move(response)});
  }
  // Wakes the timer because this answer may be due before the one it is waiting for.
  changed_.notify_all();
}

// The timer thread: sends each delayed answer when it is due.
void RecordingServer::sendWhenDue() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (delayed_.empty()) {
      changed_.wait(lock);
      continue;
    }
    // Answers needn't fall due in arrival order: one queued with 50 ms can be overtaken by a later
    // one with 20 ms.
    const auto next = std::min_element(delayed_.begin(), delayed_.end(),
                                       [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
    if (std::chrono::steady_clock::now() < next->due) {
      // A new answer may arrive during the wait and move the vector's elements, so the loop
      // searches again instead of reusing `next`.
      changed_.wait_until(lock, next->due);
      continue;
    }
    Delayed due = std::move(*next);
    delayed_.erase(next);
    // The answer has been moved out and erased by now, so sending needs no lock and requests can
    // be recorded meanwhile.
    lock.unlock();
    due.respond(std::move(due.response));
    lock.lock();
  }
  delayed_.clear();
}

}  // namespace velmora::testing
