// HttpServer: a small HTTP/1.1 server on our own interface, used by the
// gateway and by tests as a loopback peer.
//
// Each request is read with a body limit (over it: 413 with a JSON error
// body or the owner's own answer, the handler is not called, the connection
// closes) and a read timeout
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
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/http_client.h"
#include "platform/result.h"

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
};

using Responder = std::function<void(ServerResponse)>;
using ServerHandler = std::function<void(ServerRequest, Responder)>;

// Shapes an answer the server gives on its own, before any handler sees the
// request: `status` 413 over the body limit, 400 for a malformed request.
// `head` holds what was read of the request (method, target and headers; no
// body). Called on an I/O thread; must not block or throw.
using OwnAnswer = std::function<ServerResponse(int status, std::string message, const ServerRequest& head)>;

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, see HttpServer::port()
  std::size_t bodyLimit = 1 << 20;
  std::chrono::milliseconds readTimeout{std::chrono::seconds(30)};
  int threads = 1;
  std::size_t maxConnections = 10000;
  // Unset: a JSON body {"error":{"message":...}}.
  OwnAnswer ownAnswer = nullptr;
};

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  // The port actually bound.
  virtual std::uint16_t port() const = 0;
  // Stops accepting, closes connections and joins the I/O threads. Idempotent;
  // the destructor calls it. Not from a handler (it joins the I/O threads).
  virtual void stop() = 0;
};

// Binds and starts serving before it returns; an error when the address
// cannot be bound.
Result<std::unique_ptr<HttpServer>> startHttpServer(HttpServerOptions options, ServerHandler handler);

}  // namespace velmora::platform
