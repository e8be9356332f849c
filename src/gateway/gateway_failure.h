// GatewayFailure: why the gateway could not serve a request, as a value.
//
// Every failure leaves the gateway as one well-formed JSON error body
// {"error":{"message":..., "type":...}} with the HTTP status carried here.
// Plain value; copy freely between threads.
#pragma once

#include <string>

#include "platform/http_server.h"

namespace velmora::gateway {

struct GatewayFailure {
  int status = 500;
  std::string type;
  std::string message;

  static GatewayFailure badRequest(std::string message);             // 400
  static GatewayFailure forbidden(std::string message);              // 403
  static GatewayFailure notFound(std::string message);               // 404
  static GatewayFailure methodNotAllowed(std::string message);       // 405
  static GatewayFailure contentRefused(std::string message);         // 418
  static GatewayFailure bodyTooLarge(std::string message);           // 413
  static GatewayFailure internal(std::string message);               // 500
  static GatewayFailure upstreamUnreachable(std::string message);    // 502
  static GatewayFailure missingCredentials(std::string message);     // 503
  static GatewayFailure unavailable(std::string message);            // 503
  static GatewayFailure upstreamTimeout(std::string message);        // 504
  // An upstream's own failure status, passed on.
  static GatewayFailure upstreamError(int status, std::string message);

  platform::ServerResponse toResponse() const;
};

// A JSON response with status 200 (or `status`) and the given body.
platform::ServerResponse jsonResponse(std::string body, int status = 200);

}  // namespace velmora::gateway
