// Helpers shared by the providers that forward to an upstream service over
// platform::HttpClient: how a transport failure is reported to the app.
#pragma once

#include <string_view>

#include "gateway/gateway_failure.h"
#include "platform/result.h"

namespace velmora::gateway {

// A transfer that ran out of time is a 504; any other transport failure
// (refused, reset, DNS, TLS) a 502. The message names the service, never the
// URL's credentials or the request.
GatewayFailure upstreamFailure(std::string_view service, const platform::Error& transportError);

}  // namespace velmora::gateway
