// WebSocketSession<Stream>: the WebSocket side of the Beast HttpServer, a
// connection an upgrade request turned into, over plain TCP or TLS (Stream).
// Private to http_server_websocket_plain.cpp and
// http_server_websocket_tls.cpp, which each instantiate it for one stream;
// the HTTP sessions reach it through startWebSocketSession
// (http_server_parts.h).
//
// Threads: everything below runs on the connection's loop except
// send()/close() of the handle and closeForShutdown(), which post to it. The
// application holds a Handle, which reaches the session only through a weak
// pointer under the server's Gate, so nothing touches a socket after the
// server has stopped.
#pragma once

#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_server_parts.h"

namespace velmora::platform::http_server_parts {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A message past this many times its limit ends the connection instead of
// being read to its end and dropped.
inline constexpr std::size_t kHardLimitFactor = 16;
inline constexpr std::chrono::seconds kHandshakeTimeout{30};

template <class Stream>
class WebSocketSession final : public Connection, public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(Stream&& stream, std::shared_ptr<ConnectionOwner> owner, std::size_t loop)
      : owner_(std::move(owner)),
        loop_(loop),
        options_(owner_->settings().webSocket),
        budget_(owner_->webSocketBudget()),
        ws_(std::move(stream)),
        writeTimer_(ws_.get_executor()) {}

  // Gives back what the session still counts in the server's budget (queued
  // messages, and sends whose posting never ran because the loop stopped).
  ~WebSocketSession() override {
    budget_.queuedBytes.fetch_sub(pendingBytes_.load());
    if (admitted_) budget_.sessions.fetch_sub(1);
  }
  WebSocketSession(const WebSocketSession&) = delete;
  WebSocketSession& operator=(const WebSocketSession&) = delete;

  void start(WireRequest request);

  // --- any thread
  bool send(std::string message, bool binary) {
    if (ended_.load()) return false;
    const std::size_t size = message.size();
    const std::size_t waiting = pendingBytes_.fetch_add(size);
    const std::size_t total = budget_.queuedBytes.fetch_add(size) + size;
    if (waiting + size > options_.queueLimit || (waiting > 0 && total > options_.totalQueueLimit &&
                                                 waiting + size > options_.totalQueueLimit / sessionsOpen())) {
      release(size);
      net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->fellBehind(); });
      return false;
    }
    net::post(ws_.get_executor(), [self = this->shared_from_this(), message = std::move(message), binary]() mutable {
      self->enqueue(std::move(message), binary);
    });
    return true;
  }

  void close() {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->beginClose(websocket::close_code::normal, /*dropQueued=*/false);
    });
  }

  bool closeForShutdown() override {
    if (ended_.load()) return false;
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->beginClose(websocket::close_code::going_away, /*dropQueued=*/true);
    });
    return true;
  }

  std::size_t loop() const override { return loop_; }

  void cutOff() override {
    if (ended_.exchange(true)) return;
    writeTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    handlers_ = {};
    owner_->forget(this);
  }

 private:
  struct Outgoing {
    std::string data;
    bool binary = false;
  };

  void refuse(ServerResponse refusal, unsigned version) {
    refusal_.emplace(toWire(std::move(refusal), version, false));
    beast::get_lowest_layer(ws_).expires_after(owner_->settings().readTimeout);
    http::async_write(ws_.next_layer(), *refusal_, [self = this->shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->end();
    });
  }

  void accept(WireRequest request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{kHandshakeTimeout, options_.idleTimeout, true});
    ws_.read_message_max(std::max(options_.textLimit, options_.binaryLimit) * kHardLimitFactor);
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->end();
      self->accepted_ = true;
      self->writeNext();
      self->read();
    });
  }

  // --- reading, one message at a time
  void read() {
    ws_.async_read_some(buffer_, kReadChunk, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return end();
    const bool binary = ws_.got_binary();
    const std::size_t limit = binary ? options_.binaryLimit : options_.textLimit;
    received_ += buffer_.size() - kept_;
    if (received_ > limit) {
      buffer_.consume(buffer_.size());
      kept_ = 0;
    } else {
      kept_ = buffer_.size();
    }
    if (!ws_.is_message_done()) return read();

    WebSocketMessage message;
    message.binary = binary;
    message.size = received_;
    message.oversized = received_ > limit;
    if (!message.oversized) message.data = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    kept_ = 0;
    received_ = 0;
    deliver(std::move(message));
    if (!ended_.load()) read();
  }

  void deliver(WebSocketMessage message) {
    if (!handlers_.onMessage) return;
    try {
      handlers_.onMessage(std::move(message));
    } catch (...) {
      // Handlers must not throw; the message is lost, the connection lives on.
    }
  }

  // --- writing, one message at a time
  void enqueue(std::string data, bool binary) {
    if (closing_) {
      release(data.size());
      return;
    }
    queue_.push_back({std::move(data), binary});
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (!accepted_ || writing_) return;
    if (queue_.empty()) {
      if (closing_ && !closeSent_) sendClose();
      return;
    }
    writing_ = true;
    ws_.binary(queue_.front().binary);
    const auto& front = queue_.front().data;
    expireWriteAfterTimeout();
    ws_.async_write(net::buffer(front), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->writeTimer_.cancel();
      self->writing_ = false;
      self->release(self->queue_.front().data.size());
      self->queue_.pop_front();
      if (ec) return self->end();
      self->writeNext();
    });
  }

  // A peer that stopped reading leaves the write pending once the socket's
  // buffers are full; past the timeout the connection ends (the write then
  // fails and its queue goes).
  void expireWriteAfterTimeout() {
    writeTimer_.expires_after(options_.writeTimeout);
    writeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->end();
    });
  }

  std::size_t sessionsOpen() const { return std::max<std::size_t>(1, budget_.sessions.load()); }

  void release(std::size_t bytes) {
    pendingBytes_.fetch_sub(bytes);
    budget_.queuedBytes.fetch_sub(bytes);
  }

  void beginClose(websocket::close_code code, bool dropQueued) {
    if (closing_ || ended_.load()) return;
    closing_ = true;
    closeCode_ = code;
    if (dropQueued) dropQueue();
    if (!accepted_) return;  // the handshake's end runs writeNext, which closes
    writeNext();
  }

  // The peer reads too slowly for what is sent to it. With nothing being
  // written it is told so (1008); with a write still pending it is not
  // reading at all, and a close frame would wait behind that write, so the
  // connection ends at once and its queue goes.
  void fellBehind() {
    if (writing_) return end();
    beginClose(websocket::close_code::policy_error, /*dropQueued=*/true);
  }

  // Drops every queued message except one being written.
  void dropQueue() {
    const std::size_t keep = writing_ ? 1 : 0;
    while (queue_.size() > keep) {
      release(queue_.back().data.size());
      queue_.pop_back();
    }
  }

  void sendClose() {
    closeSent_ = true;
    ws_.async_close(closeCode_, [self = this->shared_from_this()](beast::error_code ec) {
      // The read loop ends once the peer answers (or the timeout passes).
      if (ec) self->end();
    });
  }

  void end() {
    if (ended_.exchange(true)) return;
    writeTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    if (accepted_ && handlers_.onClose) {
      try {
        handlers_.onClose();
      } catch (...) {
        // Handlers must not throw; the connection is gone either way.
      }
    }
    handlers_ = {};
    owner_->forget(this);
  }

  static constexpr std::size_t kReadChunk = 16 << 10;

  const std::shared_ptr<ConnectionOwner> owner_;
  const std::size_t loop_;
  const WebSocketOptions options_;
  WebSocketBudget& budget_;  // the owner's, which outlives the session
  websocket::stream<Stream> ws_;
  net::steady_timer writeTimer_;  // while a write is pending
  WebSocketHandlers handlers_;
  std::optional<WireResponse> refusal_;

  beast::flat_buffer buffer_;
  std::size_t kept_ = 0;      // bytes of the current message held in buffer_
  std::size_t received_ = 0;  // bytes of the current message so far

  std::deque<Outgoing> queue_;  // the front one is being written while writing_
  std::atomic<std::size_t> pendingBytes_{0};  // also counted in budget_
  bool admitted_ = false;                     // counted in budget_.sessions
  bool accepted_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  websocket::close_code closeCode_ = websocket::close_code::normal;
  std::atomic<bool> ended_{false};
};

// What the application holds: reaches the session while the server runs.
template <class Stream>
class Handle final : public WebSocketConnection {
 public:
  Handle(std::shared_ptr<Gate> gate, std::weak_ptr<WebSocketSession<Stream>> session)
      : gate_(std::move(gate)), session_(std::move(session)) {}

  bool send(std::string message, bool binary) override {
    std::lock_guard lock(gate_->mutex);
    if (!gate_->open) return false;
    const auto session = session_.lock();
    return session && session->send(std::move(message), binary);
  }

  void close() override {
    std::lock_guard lock(gate_->mutex);
    if (!gate_->open) return;
    if (const auto session = session_.lock()) session->close();
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::weak_ptr<WebSocketSession<Stream>> session_;
};

template <class Stream>
void WebSocketSession<Stream>::start(WireRequest request) {
  if (budget_.sessions.fetch_add(1) >= options_.maxConnections) {
    budget_.sessions.fetch_sub(1);
    const std::string message = "more than " + std::to_string(options_.maxConnections) + " WebSockets at once";
    const OwnAnswer& ownAnswer = owner_->settings().ownAnswer;
    return refuse(ownAnswer ? ownAnswer(503, message, headOf(request)) : errorResponse(503, message),
                  request.version());
  }
  admitted_ = true;
  const auto connection = std::make_shared<Handle<Stream>>(owner_->gate(), this->weak_from_this());
  UpgradeAnswer answer;
  try {
    answer = owner_->settings().upgradeHandler(headOf(request), connection);
  } catch (...) {
    answer.refusal = errorResponse(500, "the upgrade handler failed");
  }
  if (answer.refusal) return refuse(std::move(*answer.refusal), request.version());
  handlers_ = std::move(answer.handlers);
  accept(std::move(request));
}

// Registers a session over `stream` with `owner` and starts it.
template <class Stream>
void adoptWebSocketSession(Stream&& stream, WireRequest request, std::shared_ptr<ConnectionOwner> owner,
                           std::size_t loop) {
  auto session = std::make_shared<WebSocketSession<Stream>>(std::move(stream), owner, loop);
  owner->adopt(session);
  session->start(std::move(request));
}

}  // namespace velmora::platform::http_server_parts
