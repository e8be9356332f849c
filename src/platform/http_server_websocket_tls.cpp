// The Beast HttpServer's WebSocket sessions over TLS.
#include <memory>
#include <utility>

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/http_server_websocket_session.h"

namespace velmora::platform::http_server_parts {

// Passes a TLS stream and its upgrade request to adoptWebSocketSession, which registers the
// session with the owner before starting it, so even a refused upgrade ends through the owner's
// forget.
void startWebSocketSession(TlsStream stream, WireRequest request, std::shared_ptr<ConnectionOwner> owner,
                           std::size_t loop) {
  adoptWebSocketSession(std::move(stream), std::move(request), std::move(owner), loop);
}

}  // namespace velmora::platform::http_server_parts
