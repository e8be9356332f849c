/*
 * Scans the raw text for nesting depth and only then lets the JSON library build a tree, reporting
 * either refusal as an Error.
 */
#include "platform/bounded_json.h"

#include <string>

namespace velmora::platform {

bool nestsAtMost(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so the quote in "a\"[" doesn't end the string
      // and its bracket isn't counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        // With `maxDepth` 1, "[]" passes and "[[" stops at its second bracket.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // An unbalanced closer makes the text invalid; the parser says so.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

Result<nlohmann::json> parseBoundedJson(std::string_view text) {
  if (!nestsAtMost(text, kMaxJsonDepth)) {
    return Error{kJsonTooDeep, "json", "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
  }
  // With exceptions off, bad input yields a discarded value, which must be tested before use.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Error{kNotJson, "json", "not valid JSON"};
  return parsed;
}

}  // namespace velmora::platform
