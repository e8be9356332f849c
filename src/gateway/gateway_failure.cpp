/*
 * Pairs each kind of failure with its HTTP status and a fixed type text, and turns the result into
 * the JSON error body. The named factories go through make(), and toResponse() hands its text to
 * jsonResponse(), which also serves callers with a finished body of their own.
 */
#include "gateway/gateway_failure.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace velmora::gateway {

namespace {

// The initializer goes by position, so it depends on the order of the fields in GatewayFailure.
GatewayFailure make(int status, const char* type, std::string message) {
  return GatewayFailure{status, type, std::move(message)};
}

}  // namespace

GatewayFailure GatewayFailure::badRequest(std::string message) {
  return make(400, "invalid_request_error", std::move(message));
}
GatewayFailure GatewayFailure::forbidden(std::string message) { return make(403, "forbidden", std::move(message)); }
GatewayFailure GatewayFailure::notFound(std::string message) { return make(404, "not_found", std::move(message)); }
GatewayFailure GatewayFailure::methodNotAllowed(std::string message) {
  return make(405, "method_not_allowed", std::move(message));
}
GatewayFailure GatewayFailure::contentRefused(std::string message) {
  return make(418, "content_filter", std::move(message));
}
GatewayFailure GatewayFailure::bodyTooLarge(std::string message) {
  return make(413, "request_too_large", std::move(message));
}
GatewayFailure GatewayFailure::internal(std::string message) { return make(500, "internal_error", std::move(message)); }
GatewayFailure GatewayFailure::upstreamUnreachable(std::string message) {
  return make(502, "upstream_unreachable", std::move(message));
}
// Shares 503 with unavailable(); only the type tells a client which of the two it was.
GatewayFailure GatewayFailure::missingCredentials(std::string message) {
  return make(503, "missing_credentials", std::move(message));
}
GatewayFailure GatewayFailure::unavailable(std::string message) { return make(503, "unavailable", std::move(message)); }
GatewayFailure GatewayFailure::upstreamTimeout(std::string message) {
  return make(504, "upstream_timeout", std::move(message));
}
// The one factory whose status comes from the caller; it is passed on unchecked.
GatewayFailure GatewayFailure::upstreamError(int status, std::string message) {
  return make(status, "upstream_error", std::move(message));
}

// notFound("no route") becomes {"error":{"message":"no route","type":"not_found"}} with status
// 404; the -1 keeps the text on one line.
platform::ServerResponse GatewayFailure::toResponse() const {
  const nlohmann::json body = {{"error", {{"message", message}, {"type", type}}}};
  // Replacement of invalid UTF-8 keeps a message built from peer input printable.
  return jsonResponse(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), status);
}

// The body is sent as given, so it must already be JSON text.
platform::ServerResponse jsonResponse(std::string body, int status) {
  return platform::ServerResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace velmora::gateway
