// Writing JSON text by hand, for the few documents whose writers are hot
// enough that building a document tree first would cost more than the text
// itself (stored conversations, request and answer bodies at the gateway).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Appends `text` as a JSON string: quotes, \" \\ \n \r \t, and the other
// control characters as \u00XX; everything else is copied as it is.
// REQUIRES: `text` is valid UTF-8 (callers repair or refuse it first).
void appendJsonString(std::string& out, std::string_view text);

}  // namespace velmora::platform
