// Session<Stream>: one HTTP connection of the Beast HttpServer, over plain
// TCP or TLS (Stream). Private to http_server_plain.cpp and
// http_server_tls.cpp, which each instantiate it for one stream, so neither
// compiles both; the Listener in http_server.cpp makes sessions through
// makeHttpSession (http_server_parts.h) and never sees this header.
//
// Threads: a session is touched only by its loop's thread; its responders
// reach it from any thread through a weak pointer, checked under the
// server's Gate.
#pragma once

#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/http_server.h"
#include "platform/http_server_parts.h"

namespace velmora::platform::http_server_parts {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

inline ServerRequest fromWire(WireRequest&& wire) {
  ServerRequest request = headOf(wire);
  request.body = std::move(wire.body());
  return request;
}

inline bool isMalformedRequest(const beast::error_code& ec) {
  return &ec.category() == &make_error_code(http::error::bad_target).category() && ec != http::error::end_of_stream;
}

// One connection: requests one after another, one response at a time.
template <class Stream>
class Session final : public HttpSession, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(Stream&& stream, std::shared_ptr<ConnectionOwner> owner, std::size_t loop)
      : owner_(std::move(owner)), loop_(loop), stream_(std::move(stream)), deadlineTimer_(stream_.get_executor()) {}

  void start() override {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        self->handshake();
      } else {
        self->readHeader(/*justAccepted=*/true);
      }
    });
  }

  std::size_t loop() const override { return loop_; }

  // Plain HTTP has no goodbye; stop() cuts the connection off.
  bool closeForShutdown() override { return false; }

  void cutOff() override { close(); }

  // From any thread: delivers the handler's response on the session's loop.
  void post(ServerResponse response) {
    net::post(stream_.get_executor(),
              [self = this->shared_from_this(), response = std::move(response)]() mutable {
                self->write(std::move(response), !self->keepAlive_);
              });
  }

 private:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
  // A read takes at most the buffer's free space, and Beast never grows a
  // buffer that its parser keeps emptying: left at its first 512 bytes, a
  // 4 KB request took nine reads. The buffer is given back while the handler
  // works, so connections waiting for an answer hold none.
  static constexpr std::size_t kReadBuffer = 16 << 10;
  // Up to this many connections on a loop, a connection reads its next
  // request at once; beyond, it waits for the request first (readHeader).
  static constexpr std::size_t kReadingAtOnce = 64;

  beast::tcp_stream& transport() { return beast::get_lowest_layer(stream_); }

  // A peer that does not speak TLS (plain HTTP included) fails here and is
  // closed without an answer.
  void handshake() {
    expireAfterReadTimeout();
    stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->readHeader();
    });
  }

  // On a loop with many connections, a plain connection waits for its next
  // request before it takes a buffer, so thousands of connections between
  // requests (or still to send their first) hold none and the buffers freed
  // are taken again while still in memory. Fewer connections read at once:
  // the wait costs a system call and a turn of the loop per request. Under
  // TLS the stream may already hold decrypted bytes that the socket no
  // longer shows. A new connection's first request has mostly arrived by
  // the time it is accepted; asking the socket (one cheap call) then saves
  // the wait's registration and a turn of the loop.
  void readHeader(bool justAccepted = false) {
    parser_.emplace();
    // With a limit per request, the head may declare any length: onHeader
    // weighs it against that request's limit.
    bodyLimit_ = owner_->settings().bodyLimit;
    if (owner_->settings().bodyLimitFor) {
      parser_->body_limit(boost::none);
    } else {
      parser_->body_limit(bodyLimit_);
    }
    expireAfterReadTimeout();
    if (kTls || buffer_.size() > 0 || owner_->connectionsServedBy(loop_) <= kReadingAtOnce ||
        (justAccepted && bytesArrived())) {
      return readHeaderNow();
    }
    transport().socket().async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->readHeaderNow();
    });
  }

  bool bytesArrived() {
    beast::error_code ec;
    return transport().socket().available(ec) > 0 && !ec;
  }

  void readHeaderNow() {
    if (buffer_.capacity() < kReadBuffer) buffer_.reserve(kReadBuffer);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onHeader(ec);
                            });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return onReadError(ec);
    auto& header = parser_->get();
    keepAlive_ = header.keep_alive();
    version_ = header.version();
    if (const BodyLimit& limitFor = owner_->settings().bodyLimitFor) {
      bodyLimit_ = limitFor(headOf(header));
      const auto declared = parser_->content_length();
      if (declared && *declared > bodyLimit_) return refuseOversized();
      parser_->body_limit(bodyLimit_);  // a chunked body counts against it as it comes
    }
    if (beast::iequals(header[http::field::expect], "100-continue")) {
      interim_.emplace(http::status::continue_, version_);
      http::async_write(stream_, *interim_, [self = this->shared_from_this()](beast::error_code writeEc, std::size_t) {
        self->interim_.reset();
        if (writeEc) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
  }

  void onBody(beast::error_code ec) {
    if (ec) return onReadError(ec);
    noDeadline();
    if (!owner_->serving()) return close();
    keepAlive_ = parser_->get().keep_alive();
    if (owner_->settings().upgradeHandler && beast::websocket::is_upgrade(parser_->get())) return upgrade();
    ServerRequest request = fromWire(parser_->release());
    parser_.reset();
    if (buffer_.size() == 0) buffer_.shrink_to_fit();  // nothing pipelined behind it
    callHandler(std::move(request));
  }

  // The stream leaves this session for a WebSocket session on the same loop.
  void upgrade() {
    endDeadlines();
    WireRequest request = parser_->release();
    parser_.reset();
    startWebSocketSession(std::move(stream_), std::move(request), owner_, loop_);
    owner_->forget(this);
  }

  void onReadError(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuseOversized();
    if (isMalformedRequest(ec)) return answerOnOwn(400, "malformed request: " + ec.message());
    close();  // end of stream, timeout, reset
  }

  void refuseOversized() { answerOnOwn(413, "request body exceeds " + std::to_string(bodyLimit_) + " bytes"); }

  void answerOnOwn(int status, std::string message) {
    const OwnAnswer& ownAnswer = owner_->settings().ownAnswer;
    if (!ownAnswer) return answerEarly(errorResponse(status, message));
    answerEarly(ownAnswer(status, std::move(message), headOf(parser_->get().base())));
  }

  // Answers before the request was read to its end; the connection closes.
  void answerEarly(ServerResponse response) {
    noDeadline();
    write(std::move(response), true);
  }

  void callHandler(ServerRequest request);

  void write(ServerResponse response, bool closeAfter) {
    if (response.stream) return writeStreamed(std::move(response), closeAfter);
    response_.emplace(toWire(std::move(response), version_, !closeAfter));
    expireAfterReadTimeout();
    http::async_write(stream_, *response_,
                      [self = this->shared_from_this(), closeAfter](beast::error_code ec, std::size_t) {
                        self->response_.reset();
                        if (ec) return self->close();
                        if (closeAfter) return self->lingerThenClose();
                        self->readHeader();
                      });
  }

  // The head, then each batch of parts the producer has queued as one chunk
  // (as it is, to HTTP/1.0), one write at a time, then the last chunk. The
  // peer is watched meanwhile so a peer that leaves ends the stream at once,
  // not only at the next write.
  void writeStreamed(ServerResponse response, bool closeAfter) {
    streamed_ = std::move(response.stream);
    if (!isValid(response)) {
      std::exchange(streamed_, nullptr)->cancel();
      return write(std::move(response), closeAfter);  // the 500 in its place
    }
    streamCloseAfter_ = closeAfter || version_ < 11;
    streamHead_.emplace(streamedHead(response, version_, !streamCloseAfter_));
    streamSerializer_.emplace(*streamHead_);
    expireAfterReadTimeout();
    http::async_write_header(stream_, *streamSerializer_,
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               self->streamSerializer_.reset();
                               self->streamHead_.reset();
                               if (ec || !self->streamed_) return self->close();
                               self->noDeadline();  // until a part is written
                               self->watchPeer();
                               self->streamed_->attach(self->streamWake());
                             });
  }

  // From any thread, through the gate: the producer has something for
  // pumpStream.
  std::function<void()> streamWake() {
    return [gate = owner_->gate(), weak = this->weak_from_this()] {
      std::lock_guard lock(gate->mutex);
      if (!gate->open) return;
      if (const auto self = weak.lock()) {
        net::post(self->stream_.get_executor(), [self] { self->pumpStream(); });
      }
    };
  }

  void pumpStream() {
    if (!streamed_ || sendingPart_) return;
    StreamedBody::Taken taken = streamed_->take();
    if (taken.cancelled) return close();
    if (!taken.bytes.empty()) return sendPart(std::move(taken.bytes), taken.ended);
    if (taken.ended) return endStream();
    noDeadline();  // waiting for the producer, not for the peer
  }

  void sendPart(std::string bytes, bool last) {
    sendingPart_ = true;
    part_ = std::move(bytes);
    expireAfterReadTimeout();
    const auto sent = [self = this->shared_from_this(), last](beast::error_code ec, std::size_t) {
      self->sendingPart_ = false;
      if (ec || !self->streamed_) return self->close();
      self->streamed_->sent(self->part_.size());
      self->part_.clear();
      if (last) return self->endStream();
      self->pumpStream();
    };
    if (version_ < 11) {
      net::async_write(stream_, net::buffer(part_), sent);
    } else {
      net::async_write(stream_, http::make_chunk(net::buffer(part_)), sent);
    }
  }

  void endStream() {
    if (version_ < 11) return finishStream();
    sendingPart_ = true;
    expireAfterReadTimeout();
    net::async_write(stream_, http::make_chunk_last(), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->sendingPart_ = false;
      if (ec || !self->streamed_) return self->close();
      self->finishStream();
    });
  }

  // The body went out whole: the producer is done with, the watch on the
  // peer is called off (nothing else is pending on the socket now).
  void finishStream() {
    streamed_.reset();
    part_.shrink_to_fit();
    beast::error_code ignored;
    transport().socket().cancel(ignored);
    if (streamCloseAfter_) return lingerThenClose();
    readHeader();
  }

  // Readable with nothing to read is the peer's end of stream; bytes are a
  // request sent behind this one, left for readHeader.
  void watchPeer() {
    transport().socket().async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec || !self->streamed_ || self->bytesArrived()) return;
      self->close();
    });
  }

  // Stops sending, then reads and drops whatever the peer still sends (the
  // rest of a refused body) until it closes or the read timeout passes.
  // Closing at once with unread data would reset the connection and could
  // destroy the answer before the peer reads it. Under TLS the end is said
  // first (close_notify), so the peer can tell it from a cut connection; the
  // shutdown waits for the peer's own close_notify within the same timeout.
  void lingerThenClose() {
    expireAfterReadTimeout();
    if constexpr (kTls) {
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->stopSendingAndDrain(); });
    } else {
      stopSendingAndDrain();
    }
  }

  void stopSendingAndDrain() {
    beast::error_code ignored;
    transport().socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain();
  }

  void drain() {
    if (!discard_) discard_ = std::make_unique<std::array<char, 4096>>();
    transport().async_read_some(net::buffer(*discard_),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec) return self->close();
                                  self->drain();
                                });
  }

  // The connection's deadline: the TLS handshake, reading a request, writing
  // its answer and lingering each get the read timeout; none runs while the
  // handler works. One timer per connection, re-armed only when it fires
  // before the deadline (which moved on meanwhile), so a request costs two
  // clock readings instead of a timer armed and cancelled for every read and
  // write. Passing the deadline closes the connection; the pending operation
  // ends with an error and its handler closes too.
  void expireAfterReadTimeout() {
    deadline_ = Clock::now() + owner_->settings().readTimeout;
    if (!timerArmedFor_ || deadline_ < *timerArmedFor_) waitForDeadline();
  }

  void noDeadline() { deadline_ = Clock::time_point::max(); }

  void waitForDeadline() {
    timerArmedFor_ = deadline_;
    deadlineTimer_.expires_at(deadline_);
    deadlineTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;  // cancelled: re-armed earlier, or the session ended
      self->timerArmedFor_.reset();
      if (self->deadline_ == Clock::time_point::max()) return;  // the next step arms it again
      if (Clock::now() < self->deadline_) return self->waitForDeadline();
      self->close();
    });
  }

  // The session ends or hands its stream on: the timer lets it go.
  void endDeadlines() {
    noDeadline();
    timerArmedFor_.reset();
    deadlineTimer_.cancel();
  }

  // Cancels a stream still being written: its producer stops.
  void close() {
    if (streamed_) std::exchange(streamed_, nullptr)->cancel();
    endDeadlines();
    beast::error_code ignored;
    transport().socket().shutdown(tcp::socket::shutdown_both, ignored);
    transport().close();
    owner_->forget(this);
  }

  std::shared_ptr<ConnectionOwner> owner_;
  const std::size_t loop_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> interim_;
  std::optional<http::response<http::string_body>> response_;
  // A streamed response's, while it is written.
  std::shared_ptr<StreamedBody> streamed_;
  std::optional<StreamedHead> streamHead_;
  std::optional<http::response_serializer<http::empty_body>> streamSerializer_;
  std::string part_;  // the batch of parts being written
  bool sendingPart_ = false;
  bool streamCloseAfter_ = false;
  // Only a lingering connection needs it: thousands of open ones do not
  // each hold a page for it.
  std::unique_ptr<std::array<char, 4096>> discard_;
  net::steady_timer deadlineTimer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::optional<Clock::time_point> timerArmedFor_;  // set while deadlineTimer_ waits
  bool keepAlive_ = false;
  unsigned version_ = 11;
  std::size_t bodyLimit_ = 0;  // the request being read's
};

// Shared by every copy of one request's Responder. The first call delivers;
// later calls do nothing; when the last copy goes without a call, a 500 is
// delivered instead so the peer is not left waiting.
template <class Stream>
class ResponseSlot {
 public:
  ResponseSlot(std::shared_ptr<Gate> gate, std::weak_ptr<Session<Stream>> session)
      : gate_(std::move(gate)), session_(std::move(session)) {}
  ResponseSlot(const ResponseSlot&) = delete;
  ResponseSlot& operator=(const ResponseSlot&) = delete;
  ~ResponseSlot() {
    if (!answered_.load()) respond(errorResponse(500, "the request was dropped without an answer"));
  }

  // A stream that can no longer be delivered is cancelled, so its producer
  // stops.
  void respond(ServerResponse response) {
    if (answered_.exchange(true)) return cancelStream(response);
    std::unique_lock lock(gate_->mutex);
    const auto session = gate_->open ? session_.lock() : nullptr;
    if (session) return session->post(std::move(response));
    lock.unlock();
    cancelStream(response);
  }

 private:
  static void cancelStream(const ServerResponse& response) {
    if (response.stream) response.stream->cancel();
  }

  std::shared_ptr<Gate> gate_;
  std::weak_ptr<Session<Stream>> session_;
  std::atomic<bool> answered_{false};
};

template <class Stream>
void Session<Stream>::callHandler(ServerRequest request) {
  auto slot = std::make_shared<ResponseSlot<Stream>>(owner_->gate(), this->weak_from_this());
  Responder responder = [slot](ServerResponse response) { slot->respond(std::move(response)); };
  try {
    owner_->settings().handler(std::move(request), std::move(responder));
  } catch (...) {
    // Handlers must not throw; one that does answers 500 unless it answered.
    slot->respond(errorResponse(500, "the request handler failed"));
  }
}

}  // namespace velmora::platform::http_server_parts
