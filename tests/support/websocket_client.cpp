/*
 * Runs a WebSocket connection on an I/O thread behind a blocking interface. The constructor
 * connects and shakes hands on the caller's thread, then starts a chain of reads and the thread
 * that runs them. Sends are posted to that thread and written one by one; received messages go
 * into a queue guarded by the mutex, from which the test takes them. A failed read marks the
 * connection ended and wakes the waiters.
 */
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/websocket_client.h"

namespace velmora::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct WebSocketClient::Impl {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ReceivedMessage> received;  // guarded by mutex
  bool open = false;                     // guarded by mutex
  bool ended = false;                    // guarded by mutex
  int refusedStatus = 0;                 // guarded by mutex
  int closeCode = 0;                     // guarded by mutex

  std::function<void(std::string_view, bool)> textFrames;  // set before the I/O thread starts

  std::deque<ReceivedMessage> outgoing;  // I/O thread only
  bool writing = false;                  // I/O thread only

  void finish(int code) {
    std::lock_guard lock(mutex);
    open = false;
    ended = true;
    closeCode = code;
    changed.notify_all();
  }

  void read() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        finish(ws.reason().code);
        return;
      }
      ReceivedMessage message{beast::buffers_to_string(buffer.data()), ws.got_binary()};
      // Called before the message is queued and without the mutex, so the check has run by the
      // time a test takes the message, and it may call the client's members.
      if (textFrames && !message.binary) textFrames(message.data, false);
      {
        std::lock_guard lock(mutex);
        received.push_back(std::move(message));
        changed.notify_all();
      }
      // async_read appends to the buffer, so without this the next message would begin with the
      // old one.
      buffer.consume(buffer.size());
      read();
    });
  }

  void write(ReceivedMessage message) {
    net::post(io, [this, message = std::move(message)]() mutable {
      outgoing.push_back(std::move(message));
      // The stream allows one write at a time; while one is under way the message waits in
      // `outgoing`.
      if (!writing) writeNext();
    });
  }

  void writeNext() {
    if (outgoing.empty()) return;
    writing = true;
    ws.binary(outgoing.front().binary);
    // The write refers to the front message's bytes, so it is popped only on completion. An error
    // here is not reported; finish() is reached from the read side.
    ws.async_write(net::buffer(outgoing.front().data), [this](beast::error_code, std::size_t) {
      outgoing.pop_front();
      writing = false;
      writeNext();
    });
  }
};

WebSocketClient::WebSocketClient(std::uint16_t port, WebSocketHandshake handshake) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.textFrames = std::move(handshake.textFrames);
  beast::error_code ec;
  beast::get_lowest_layer(impl.ws).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(impl.ws).socket().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) {
    impl.ended = true;
    return;
  }
  // As browsers do: intents go out at once, not after the server's delayed ACK.
  beast::get_lowest_layer(impl.ws).socket().set_option(tcp::no_delay(true), ec);
  std::string host = "127.0.0.1:" + std::to_string(port);
  for (const auto& [name, value] : handshake.headers) {
    if (beast::iequals(name, "Host")) host = value;
  }
  impl.ws.set_option(websocket::stream_base::decorator([headers = handshake.headers](websocket::request_type& request) {
    // Host is left out here because handshake() receives it as an argument.
    for (const auto& [name, value] : headers) {
      if (!beast::iequals(name, "Host")) request.set(name, value);
    }
  }));
  impl.ws.read_message_max(0);
  websocket::response_type response;
  impl.ws.handshake(response, host, handshake.target, ec);
  if (ec) {
    impl.refusedStatus = static_cast<int>(response.result_int());
    impl.ended = true;
    return;
  }
  beast::get_lowest_layer(impl.ws).expires_never();
  impl.open = true;
  // The first read must be pending before run() starts, as run() returns at once when there is no
  // work.
  impl.read();
  impl.thread = std::thread([&impl] { impl.io.run(); });
}

WebSocketClient::~WebSocketClient() {
  // Abandons pending reads and writes; the join then keeps Impl alive until no handler can use it.
  // There is no thread to join when the constructor gave up early.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool WebSocketClient::isOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open;
}

int WebSocketClient::refusedStatus() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refusedStatus;
}

void WebSocketClient::send(std::string text) {
  // The check comes first because sending moves the text away.
  if (impl_->textFrames) impl_->textFrames(text, true);
  sendUnchecked(std::move(text));
}

void WebSocketClient::sendUnchecked(std::string text) { impl_->write({std::move(text), false}); }

void WebSocketClient::sendBinary(std::string bytes) { impl_->write({std::move(bytes), true}); }

std::optional<ReceivedMessage> WebSocketClient::receive(std::chrono::milliseconds timeout) {
  return receiveUntil([](const ReceivedMessage&) { return true; }, timeout);
}

std::optional<ReceivedMessage> WebSocketClient::receiveUntil(const std::function<bool(const ReceivedMessage&)>& wanted,
                                                             std::chrono::milliseconds timeout) {
  // One deadline covers all the waits, so unwanted messages do not restart the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(impl_->mutex);
  while (true) {
    while (!impl_->received.empty()) {
      ReceivedMessage message = std::move(impl_->received.front());
      impl_->received.pop_front();
      // Runs with the mutex held, so `wanted` must not call this client; a message it turns down
      // is gone.
      if (wanted(message)) return message;
    }
    // Looked at only with the queue empty, so messages that came before the end are still
    // delivered.
    if (impl_->ended) return std::nullopt;
    if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout && impl_->received.empty()) {
      return std::nullopt;
    }
  }
}

std::optional<int> WebSocketClient::waitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Returns at once if the connection has already ended; after a failed connect or handshake the
  // code is 0.
  if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->ended; })) return std::nullopt;
  return impl_->closeCode;
}

}  // namespace velmora::testing
