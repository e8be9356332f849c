// The pieces the Beast HttpServer's source files share: the settings, the
// gate that tells whether the server still takes answers, the connections
// the server owns and the owner they report to, and the entry points of the
// sessions, each compiled in a file of its own per stream. Private to the
// http_server*.cpp files; Beast stays behind them.
//
// Threads: a connection's members run on its loop's thread (one IoLoops
// loop per connection, so no strands); the owner's members may be called
// from any loop thread; Gate is guarded by its mutex.
#pragma once

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/http_server.h"

namespace velmora::platform::http_server_parts {

struct Settings {
  ServerHandler handler;
  std::size_t bodyLimit;
  BodyLimit bodyLimitFor;
  std::chrono::milliseconds readTimeout;
  OwnAnswer ownAnswer;
  UpgradeHandler upgradeHandler;
  WebSocketOptions webSocket;
};

// Open until the server stops, while its loops still run. Whoever posts into
// a loop from outside holds `mutex` and checks `open` first.
struct Gate {
  std::mutex mutex;
  bool open = true;
};

// A live connection the server owns until it ends.
class Connection {
 public:
  virtual ~Connection() = default;
  // The index of the IoLoops loop the connection runs on.
  virtual std::size_t loop() const = 0;
  // From stop(), on any thread: say goodbye to the peer if the protocol has
  // a way to (WebSocket close frame); true when the connection will end by
  // itself soon after, so stop() may wait for it.
  virtual bool closeForShutdown() = 0;
  // From stop(), on the connection's loop: closes the socket at once,
  // without calling the application back; pending operations end with
  // errors.
  virtual void cutOff() = 0;
};

// An HTTP connection, made by makeHttpSession and started once its owner
// has registered it.
class HttpSession : public Connection {
 public:
  // From the accepting loop: begins the TLS handshake or reads the first
  // request, on the session's own loop.
  virtual void start() = 0;
};

// What all WebSocket sessions of one server share: how many are open and
// the bytes queued across them.
struct WebSocketBudget {
  std::atomic<std::size_t> sessions{0};
  std::atomic<std::size_t> queuedBytes{0};
};

class ConnectionOwner {
 public:
  virtual const Settings& settings() const = 0;
  virtual const std::shared_ptr<Gate>& gate() const = 0;
  // False once the server stops: no further request reaches the handler.
  virtual bool serving() const = 0;
  // Takes ownership of a connection made from another (an upgrade).
  virtual void adopt(std::shared_ptr<Connection> connection) = 0;
  // The connection has ended; the owner drops it.
  virtual void forget(Connection* connection) = 0;
  // How many connections `loop` serves (waiting accepts for it included).
  virtual std::size_t connectionsServedBy(std::size_t loop) = 0;
  virtual WebSocketBudget& webSocketBudget() = 0;

 protected:
  ~ConnectionOwner() = default;
};

// A connection's byte stream: plain TCP, or TLS over it when the server has
// a certificate.
using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

using WireRequest = boost::beast::http::request<boost::beast::http::string_body>;
using WireResponse = boost::beast::http::response<boost::beast::http::string_body>;
using StreamedHead = boost::beast::http::response<boost::beast::http::empty_body>;

// {"error":{"message":...}} with `status`.
ServerResponse errorResponse(int status, std::string_view message);
// A status in 100..999 and headers checkHeaders takes.
bool isValid(const ServerResponse& response);
// `response`, or a 500 in its place when it is not valid.
ServerResponse checked(ServerResponse response);
// The response as it goes on the wire, with the server's framing headers; an
// invalid status or header becomes a 500.
WireResponse toWire(ServerResponse response, unsigned version, bool keepAlive);
// The head of a streamed response, REQUIRES: `response` checked. HTTP/1.1:
// chunked, kept alive as `keepAlive` says; HTTP/1.0: ends with the
// connection.
StreamedHead streamedHead(const ServerResponse& response, unsigned version, bool keepAlive);
// Method, target and headers of a request (its body is left out).
ServerRequest headOf(const boost::beast::http::request_header<>& wire);

// A new HTTP session over `stream`, served on loop `loop` (the stream's
// own). The session keeps its owner alive.
std::shared_ptr<HttpSession> makeHttpSession(PlainStream stream, std::shared_ptr<ConnectionOwner> owner,
                                             std::size_t loop);
std::shared_ptr<HttpSession> makeHttpSession(TlsStream stream, std::shared_ptr<ConnectionOwner> owner,
                                             std::size_t loop);

// Hands `stream`, whose upgrade `request` has been read on loop `loop`, to a
// new WebSocket session: the upgrade handler decides, then the session
// answers the handshake (or the refusal) and lives on in the owner's
// registry. The session keeps its owner alive.
void startWebSocketSession(PlainStream stream, WireRequest request, std::shared_ptr<ConnectionOwner> owner,
                           std::size_t loop);
void startWebSocketSession(TlsStream stream, WireRequest request, std::shared_ptr<ConnectionOwner> owner,
                           std::size_t loop);

}  // namespace velmora::platform::http_server_parts
