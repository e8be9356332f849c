// The Beast HttpServer's WebSocket sessions over plain TCP.
#include <memory>
#include <utility>

#include "platform/http_server_websocket_session.h"

namespace velmora::platform::http_server_parts {

void startWebSocketSession(PlainStream stream, WireRequest request, std::shared_ptr<ConnectionOwner> owner,
                           std::size_t loop) {
  adoptWebSocketSession(std::move(stream), std::move(request), std::move(owner), loop);
}

}  // namespace velmora::platform::http_server_parts
