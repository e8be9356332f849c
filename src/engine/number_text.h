// Numbers in console lines: the shortest text that reads back as the same
// value, with ".0" on whole numbers ("0.105", "1.5", "3.0").
#pragma once

#include <charconv>
#include <string>

namespace velmora::engine {

template <typename Number>
std::string numberText(Number value) {
  char text[40];
  std::string out(text, std::to_chars(text, text + sizeof text, value).ptr);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

}  // namespace velmora::engine
