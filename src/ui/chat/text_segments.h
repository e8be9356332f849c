// The display segments of a message text: stage directions written in
// parentheses are shown apart (grey italics, without the brackets), the rest
// in the bubble's own style.
//
// The text is walked one user-perceived character at a time. "(", ")" and
// the backslash are special only as characters of their own (a bracket with
// a combining mark is ordinary text, and so are full-width and other
// brackets). "(" opens a direction (brackets do not nest: a second "(" is
// dropped), the first ")" closes it; a backslash outside a direction is
// dropped; text after an unclosed "(" is not shown.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui::chat {

struct TextSegment {
  enum class Kind { normal, parentheses };
  Kind kind = Kind::normal;
  std::string text;

  bool operator==(const TextSegment&) const = default;
};

// Normal segments are never empty and never follow each other; a
// parentheses segment may be empty ("()").
std::vector<TextSegment> parseSegments(std::string_view text);

}  // namespace velmora::ui::chat
