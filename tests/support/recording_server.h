// RecordingServer: a loopback HTTP peer for client tests. It listens on a
// free port of 127.0.0.1 from construction to destruction, records every
// request it receives (before answering it) and answers from a script:
//   1. the next queued response, if any (enqueue);
//   2. otherwise the handler, if one is set (setHandler);
//   3. otherwise 200 with no headers and an empty body.
// A response may carry a delay; delayed answers wait on the server's own
// timer thread, so the I/O thread keeps serving other requests meanwhile.
//
// Every member may be called from any thread. Construction throws
// std::runtime_error when the port cannot be bound. Destruction stops the
// server first (peers still waiting see the connection close), then drops
// delayed answers not yet sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_server.h"

namespace velmora::testing {

using platform::ServerRequest;
using platform::ServerResponse;

class RecordingServer {
 public:
  using Handler = std::function<ServerResponse(const ServerRequest&)>;

  explicit RecordingServer(platform::HttpServerOptions options = {});
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // "http://127.0.0.1:PORT/"
  std::string url() const;
  std::uint16_t port() const;

  // Queues the answer to one future request, sent `delay` after it arrives.
  void enqueue(ServerResponse response, std::chrono::milliseconds delay = {});
  // Answers requests once the queue is empty; replaces any earlier handler.
  // The handler runs on an I/O thread and must not throw.
  void setHandler(Handler handler, std::chrono::milliseconds delay = {});

  // Requests received so far, in order of arrival.
  std::vector<ServerRequest> requests() const;
  std::size_t requestCount() const;
  // REQUIRES: requestCount() > 0
  ServerRequest lastRequest() const;
  // True once at least `count` requests have arrived; false when `timeout`
  // passes first.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    platform::Responder respond;
    ServerResponse response;
  };

  void onRequest(ServerRequest request, platform::Responder respond);
  void sendWhenDue();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ServerRequest> requests_;                            // guarded by mutex_
  std::deque<std::pair<ServerResponse, std::chrono::milliseconds>> script_;  // guarded by mutex_
  Handler handler_;                                                // guarded by mutex_
  std::chrono::milliseconds handlerDelay_{};                       // guarded by mutex_
  std::vector<Delayed> delayed_;                                   // guarded by mutex_
  bool stopping_ = false;                                          // guarded by mutex_

  std::thread timer_;
  std::unique_ptr<platform::HttpServer> server_;
};

}  // namespace velmora::testing
