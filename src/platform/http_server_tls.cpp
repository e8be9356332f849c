// The Beast HttpServer's HTTP sessions over TLS.
#include <memory>
#include <utility>

#include <boost/beast/ssl.hpp>

#include "platform/http_server_session.h"

namespace velmora::platform::http_server_parts {

// Builds the Session template's TLS instantiation and returns it through the common HttpSession
// type, so the caller holds it without depending on the stream type.
std::shared_ptr<HttpSession> makeHttpSession(TlsStream stream, std::shared_ptr<ConnectionOwner> owner,
                                             std::size_t loop) {
  return std::make_shared<Session<TlsStream>>(std::move(stream), std::move(owner), loop);
}

}  // namespace velmora::platform::http_server_parts
