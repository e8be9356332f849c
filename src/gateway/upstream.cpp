/*
 * Translates a failed transfer into the failure the app receives, separating timeouts from
 * everything else.
 */
#include "gateway/upstream.h"

#include <string>

#include "platform/http_client.h"

namespace velmora::gateway {

GatewayFailure upstreamFailure(std::string_view service, const platform::Error& transportError) {
  const std::string name(service);
  if (platform::transportFailureOf(transportError) == platform::TransportFailure::timedOut) {
    return GatewayFailure::upstreamTimeout("the upstream of " + name + " did not answer in time");
  }
  // The transport's description is appended because this one failure covers several causes.
  return GatewayFailure::upstreamUnreachable("the upstream of " + name + " could not be reached: " +
                                             transportError.description);
}

}  // namespace velmora::gateway
