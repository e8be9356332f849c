// HttpServer: a small HTTP/1.1 server with WebSocket upgrades, over TLS when
// given a certificate, on our own interface, used by the gateway, the web app
// and tests as a loopback peer.
//
// Each request is read with a body limit, the same for every request or one
// the owner decides from the request's head before any of its body is read
// (over it: 413 with a JSON error body or the owner's own answer, the
// handler is not called, the connection closes; a declared Content-Length
// over it is refused before a byte of the body is read or room made for
// it) and a read timeout
// (an idle or slow connection is closed); a malformed request gets 400.
// Connections are kept alive and answer one request at a time. At most
// `maxConnections` are open at once: at the cap the server stops accepting,
// and further peers wait in the listen backlog until a connection closes.
//
// The handler maps a request to a response and never touches the socket: it
// may answer at once or later, from any thread, through `respond`. The first
// call counts and later calls are ignored; when every copy of a responder is
// dropped uncalled, the peer gets a 500. Calls after stop() do nothing.
// Handlers run on the server's I/O threads; they must not block and must not
// throw (one that throws answers 500). A response with a status outside
// 100..999 or a header that checkHeaders refuses is replaced by a 500; the
// server sets Content-Length and Connection itself.
//
// A response with a `stream` (StreamedBody) is written in parts: the head
// at once, then each part as the producer writes it. To an HTTP/1.1 peer the
// body goes chunked and the connection stays open after it; to HTTP/1.0 it
// ends when the connection closes. While a stream waits for its producer no
// timeout runs; a part still being written after the read timeout (the peer
// stopped reading) ends the connection, and so does the peer closing its
// side (the producer sees both as a cancellation).
//
// WebSocket: when an UpgradeHandler is set, a request asking to upgrade goes
// to it instead of the handler; it accepts (handing back the connection's
// callbacks) or refuses with a response. See WebSocketConnection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_client.h"
#include "platform/io_loops.h"
#include "platform/result.h"
#include "platform/streamed_body.h"
#include "platform/tls_certificate.h"

namespace velmora::platform {

struct ServerRequest {
  std::string method;
  std::string target;
  HttpHeaders headers;
  std::string body;
};

struct ServerResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // Set: the body is this stream's parts, and `body` is not sent.
  std::shared_ptr<StreamedBody> stream = nullptr;
};

using Responder = std::function<void(ServerResponse)>;
using ServerHandler = std::function<void(ServerRequest, Responder)>;

// Shapes an answer the server gives on its own, before any handler sees the
// request: `status` 413 over the body limit, 400 for a malformed request, 503
// for an upgrade past the cap on WebSockets.
// `head` holds what was read of the request (method, target and headers; no
// body). Called on an I/O thread; must not block or throw.
using OwnAnswer = std::function<ServerResponse(int status, std::string message, const ServerRequest& head)>;

// One accepted WebSocket connection, as the application holds it. send()
// and close() may be called from any thread: they post to the connection's
// strand, which writes one message at a time from a bounded outgoing queue.
// Messages sent before the handshake has finished wait for it. Once the
// connection has ended, or the server has stopped, both do nothing.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // Queues one message (a text frame, or a binary one). False when it was
  // dropped: the connection has ended, or the message would pass the queue's
  // limit or, once the server's limit across all connections is passed,
  // this connection's share of it (the peer reads too slowly); that closes
  // the connection with 1008, or at once when a write to it is still
  // pending.
  virtual bool send(std::string message, bool binary = false) = 0;
  // Sends what is queued, then a close frame (1000).
  virtual void close() = 0;
};

// One message received. A message over its limit is read to its end and
// dropped: `data` is empty and `oversized` set, and the connection stays
// open (a message past 16 times the limit ends the connection with 1009).
struct WebSocketMessage {
  std::string data;
  bool binary = false;
  bool oversized = false;
  std::size_t size = 0;  // bytes received, also for an oversized message
};

// The application's side of a connection. Both run on the server's I/O
// threads, one call at a time per connection; they must not block or throw.
// onClose runs once when the connection ends (a close frame from either
// side, an error, the idle timeout); a connection that stop() has to cut off
// after its goodbye ends without it.
struct WebSocketHandlers {
  std::function<void(WebSocketMessage)> onMessage;
  std::function<void()> onClose;
};

// The answer to an upgrade request: `refusal` set sends that response and
// closes the connection; otherwise the handshake completes and `handlers`
// receive the connection's messages.
struct UpgradeAnswer {
  std::optional<ServerResponse> refusal;
  WebSocketHandlers handlers;
};

// Called on an I/O thread with the upgrade request (no body) and the
// connection it would become; must not block or throw (one that throws
// refuses with 500).
using UpgradeHandler =
    std::function<UpgradeAnswer(const ServerRequest& request, const std::shared_ptr<WebSocketConnection>& connection)>;

// The largest body `head` (method, target and headers; no body) may carry.
// Called on an I/O thread once the head is read; must not block or throw.
using BodyLimit = std::function<std::size_t(const ServerRequest& head)>;

struct WebSocketOptions {
  std::size_t textLimit = 64 << 10;     // largest text message taken
  std::size_t binaryLimit = 256 << 10;  // largest binary message taken
  std::size_t queueLimit = 64 << 20;    // bytes waiting to be written per connection
  // Bytes waiting to be written across all the server's WebSockets. Past
  // it, a connection whose queue would pass its share (this over the
  // connections open) is closed: the slow readers make room, and one that
  // keeps up (or has nothing waiting) still takes its next message, so the
  // total stays under about twice this.
  std::size_t totalQueueLimit = SIZE_MAX;
  // WebSockets open at once; an upgrade past it gets 503 (the owner's own
  // answer) without reaching the upgrade handler.
  std::size_t maxConnections = SIZE_MAX;
  // A message still being written after this long (the peer stopped
  // reading) ends the connection.
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
  // No frame from the peer for this long ends the connection; the server
  // pings it halfway through, and a browser answers pings by itself.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
};

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, see HttpServer::port()
  std::size_t bodyLimit = 1 << 20;
  // Set: each request's own limit, in place of bodyLimit.
  BodyLimit bodyLimitFor = nullptr;
  std::chrono::milliseconds readTimeout{std::chrono::seconds(30)};
  // The loops the server runs on, shared with others (an HttpClient, another
  // server): the server leaves them running when it stops, and they must
  // run until it has stopped. Unset: `threads` loops of the server's own.
  std::shared_ptr<IoLoops> loops = nullptr;
  int threads = 1;
  std::size_t maxConnections = 10000;
  // Unset: a JSON body {"error":{"message":...}}.
  OwnAnswer ownAnswer = nullptr;
  // Set: every connection speaks TLS with this certificate and key (TLS 1.2
  // or later); a peer that does not is closed after its failed handshake.
  // startHttpServer fails when the files do not load or do not match.
  std::optional<TlsFiles> tls = std::nullopt;
  // Unset: upgrade requests go to the handler like any other request.
  UpgradeHandler upgradeHandler = nullptr;
  WebSocketOptions webSocket = {};
};

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  // The port actually bound.
  virtual std::uint16_t port() const = 0;
  // Stops accepting, sends WebSocket peers a close frame (1001) and gives
  // them a moment to answer, then closes every connection; answers given
  // later are dropped. With loops of its own, also joins their threads.
  // Idempotent; the destructor calls it. Not from a handler nor any loop
  // thread (it waits for each loop).
  virtual void stop() = 0;
};

// Binds and starts serving before it returns; an error when the address
// cannot be bound.
Result<std::unique_ptr<HttpServer>> startHttpServer(HttpServerOptions options, ServerHandler handler);

}  // namespace velmora::platform
