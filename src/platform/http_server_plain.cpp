// The Beast HttpServer's HTTP sessions over plain TCP.
#include <memory>
#include <utility>

#include "platform/http_server_session.h"

namespace velmora::platform::http_server_parts {

std::shared_ptr<HttpSession> makeHttpSession(PlainStream stream, std::shared_ptr<ConnectionOwner> owner,
                                             std::size_t loop) {
  return std::make_shared<Session<PlainStream>>(std::move(stream), std::move(owner), loop);
}

}  // namespace velmora::platform::http_server_parts
