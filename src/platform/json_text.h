// Writing JSON text by hand, for the few documents whose writers are hot
// enough that building a document tree first would cost more than the text
// itself (stored conversations, request and answer bodies at the gateway).
// Pure functions; any thread.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace velmora::platform {

// Appends `text` as a JSON string: quotes, \" \\ \n \r \t, and the other
// control characters as \u00XX; everything else is copied as it is.
// REQUIRES: `text` is valid UTF-8 (callers repair or refuse it first).
void appendJsonString(std::string& out, std::string_view text);

// Appends std::to_chars(value, format...). Without a format that is a JSON
// number in its shortest form that reads back as the same value.
template <typename Number, typename... Format>
void appendNumber(std::string& out, Number value, Format... format) {
  char digits[64];
  const auto written = std::to_chars(digits, digits + sizeof digits, value, format...);
  out.append(digits, written.ptr);
}

}  // namespace velmora::platform
