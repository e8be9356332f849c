#include "gateway/upstream.h"

#include <curl/curl.h>

#include <string>

namespace velmora::gateway {

GatewayFailure upstreamFailure(std::string_view service, const platform::Error& transportError) {
  const std::string name(service);
  if (transportError.domain == "curl" && transportError.code == CURLE_OPERATION_TIMEDOUT) {
    return GatewayFailure::upstreamTimeout("the upstream of " + name + " did not answer in time");
  }
  return GatewayFailure::upstreamUnreachable("the upstream of " + name + " could not be reached: " +
                                             transportError.description);
}

}  // namespace velmora::gateway
