// WebSocketClient: a loopback WebSocket peer for tests and benchmarks. It
// connects to 127.0.0.1:port, sends the upgrade request with the headers
// given (Host and Origin are the test's to choose, so refusals can be shown),
// and then queues every message it receives for the test to take.
//
// Threads: the client runs its own I/O thread; every member may be called
// from any thread. Waits are bounded, so a fault fails a test instead of
// hanging it. Destruction closes the connection without waiting for an
// answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace velmora::testing {

struct WebSocketHandshake {
  std::string target = "/ws";
  // Sent as they are; an empty Host means "127.0.0.1:<port>".
  platform::HttpHeaders headers = {};
  // Sees every text frame sent with send() (`outgoing`, on the sending
  // thread) and every one received (on the client's I/O thread, as it
  // arrives): a test's check of what crosses the connection.
  std::function<void(std::string_view text, bool outgoing)> textFrames = nullptr;
};

struct ReceivedMessage {
  std::string data;
  bool binary = false;
};

class WebSocketClient {
 public:
  // Connects and completes the handshake, or records why not (see
  // refusedStatus).
  WebSocketClient(std::uint16_t port, WebSocketHandshake handshake);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // True once the handshake succeeded and until the connection ends.
  bool isOpen() const;
  // The HTTP status of a refused upgrade; 0 when it was accepted or no
  // answer came.
  int refusedStatus() const;

  void send(std::string text);
  // Sends a text frame past `textFrames`: one a test gets wrong on purpose.
  void sendUnchecked(std::string text);
  void sendBinary(std::string bytes);

  // The next message received, in order; nullopt when none comes within
  // `timeout` or the connection has ended and nothing is left.
  std::optional<ReceivedMessage> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Takes messages until one satisfies `wanted` and returns it; nullopt when
  // none does in time.
  std::optional<ReceivedMessage> receiveUntil(const std::function<bool(const ReceivedMessage&)>& wanted,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the server has ended the connection; its close code (0 when
  // it ended without a close frame), or nullopt when it did not end in time.
  std::optional<int> waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::testing
