// Checks every gateway client makes before it sends: the gateway address and
// the header values, which may carry text the user pasted (a key, a voice
// identifier).
//
// Pure functions; any thread.
#pragma once

#include <string_view>

#include "platform/http_client.h"

namespace velmora::services {

// True for an absolute "http://" or "https://" address with a host and no
// white space or control characters.
bool isValidHttpAddress(std::string_view url);

// False when the value holds a control character (C0 or DEL): such a value
// could end the header line and start another one.
bool isSafeHeaderValue(std::string_view value);
// True when every header value of the list is safe.
bool areSafeHeaders(const platform::HttpHeaders& headers);

}  // namespace velmora::services
