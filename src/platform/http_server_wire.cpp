// The wire forms the Beast HttpServer's sessions share: the server's own
// error answer, a response as it goes out, a request's head as the handler
// sees it. Pure functions; any thread.
#include <utility>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <iterator>
#include <string>
#include <string_view>

#include "platform/http_server_parts.h"

namespace velmora::platform::http_server_parts {
namespace {

namespace beast = boost::beast;

// Translates between the server's own request and response structs and Beast's messages. A
// complete response goes through checked, which swaps an invalid one for a JSON 500, before toWire
// copies it. streamedHead makes no such check itself; isValid offers the same test to its callers.
// Both leave out the handler's framing headers and set their own.
std::string jsonEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The server sets the framing headers itself.
bool isFramingHeader(std::string_view name) {
  return beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
         beast::iequals(name, "Connection");
}

}  // namespace

ServerResponse errorResponse(int status, std::string_view message) {
  return ServerResponse{status, {{"Content-Type", "application/json"}},
                        "{\"error\":{\"message\":\"" + jsonEscaped(message) + "\"}}"};
}

bool isValid(const ServerResponse& response) {
  return response.status >= 100 && response.status <= 999 && checkHeaders(response.headers);
}

ServerResponse checked(ServerResponse response) {
  if (response.status < 100 || response.status > 999) {
    return errorResponse(500, "the handler answered with an invalid status");
  }
  if (!checkHeaders(response.headers)) return errorResponse(500, "the handler answered with an invalid header");
  return response;
}

WireResponse toWire(ServerResponse response, unsigned version, bool keepAlive) {
  // Must come before the copying: a status of 99 becomes a 500 here, so the unsigned cast below
  // never sees a negative number.
  response = checked(std::move(response));
  WireResponse wire;
  wire.version(version);
  wire.result(static_cast<unsigned>(response.status));
  for (auto& [name, value] : response.headers) {
    // insert, unlike set, keeps repeated names, so two Set-Cookie headers both go out.
    if (!isFramingHeader(name)) wire.insert(name, value);
  }
  wire.body() = std::move(response.body);
  wire.keep_alive(keepAlive);
  // Derives Content-Length from the body, so the body has to be in place by now.
  wire.prepare_payload();
  return wire;
}

StreamedHead streamedHead(const ServerResponse& response, unsigned version, bool keepAlive) {
  StreamedHead head;
  head.version(version);
  head.result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) {
    if (!isFramingHeader(name)) head.insert(name, value);
  }
  // Chunked coding needs HTTP/1.1 (version 11). For 10 the body has no announced length and ends
  // when the connection closes, so keepAlive is overridden.
  head.keep_alive(keepAlive && version >= 11);
  if (version >= 11) head.chunked(true);
  return head;
}

ServerRequest headOf(const beast::http::request_header<>& wire) {
  ServerRequest request;
  request.method = std::string(wire.method_string());
  request.target = std::string(wire.target());
  request.headers.reserve(static_cast<std::size_t>(std::distance(wire.begin(), wire.end())));
  for (const auto& field : wire) {
    // Copies name and value, so the result does not depend on the wire buffers; a repeated header
    // yields separate entries.
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

}  // namespace velmora::platform::http_server_parts
