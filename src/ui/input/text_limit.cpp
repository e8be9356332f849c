/*
 * Applies an editor's limit and tells whether it was exceeded.
 */
#include "ui/input/text_limit.h"

#include "platform/text.h"

namespace velmora::ui::input {

LimitedText limitText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  // With a limit of 150, 60 three-byte characters measure 180 bytes: flagged, yet all 60 are kept.
  return {platform::text::characterPrefix(text, limit), true};
}

}  // namespace velmora::ui::input
