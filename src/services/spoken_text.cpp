/*
 * Reduces a reply to the text that is spoken, working on whole user-perceived characters so that a
 * joined emoji goes or stays as one. DelimitedSpans carries its depth from call to call, so
 * characters must be fed in text order; stripDelimited does this for a complete text.
 * extractSpokenText builds on the stripping and trimming and leaves emoji removal to removeEmoji.
 */
#include "services/spoken_text.h"

#include <algorithm>

#include "platform/text.h"

namespace velmora::services {

bool holdsEmoji(std::string_view character) {
  const auto codePoints = platform::text::toCodePoints(character);
  return std::any_of(codePoints.begin(), codePoints.end(), platform::text::isEmoji);
}

std::string removeEmoji(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const auto& character : platform::text::characters(text)) {
    if (!holdsEmoji(character)) kept += character;
  }
  return kept;
}

// Nested spans end only at the outermost closer: in "a(b(c)d)e" the depth goes 1, 2, 1, 0, so only
// "a" and "e" are kept.
bool DelimitedSpans::keeps(std::string_view character) {
  if (character == opener_) {
    ++depth_;
    inside_ = true;
  } else if (character == closer_) {
    --depth_;
    inside_ = inside_ && depth_ != 0;
  } else {
    return !inside_;
  }
  return false;
}

std::string stripDelimited(std::string_view text, std::string_view opener, std::string_view closer) {
  std::string kept;
  kept.reserve(text.size());
  DelimitedSpans spans(opener, closer);
  for (const auto& character : platform::text::characters(text)) {
    if (spans.keeps(character)) kept += character;
  }
  return kept;
}

std::string trimWhitespace(std::string_view text) {
  auto codePoints = platform::text::toCodePoints(text);
  const auto first = std::find_if_not(codePoints.begin(), codePoints.end(), platform::text::isWhiteSpace);
  const auto last = std::find_if_not(codePoints.rbegin(), codePoints.rend(), platform::text::isWhiteSpace).base();
  // Empty or all-blank text returns here, because first must point at a character to be
  // dereferenced below.
  if (first >= last) return {};
  return platform::text::fromCodePoints(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

std::string extractSpokenText(std::string_view text) {
  const std::string rest = stripDelimited(stripDelimited(text, "*", "*"), "(", ")");
  static const auto quoted = platform::text::Regex::compile(R"re("([^"]*)")re");
  const auto matches = quoted.value().findAll(rest);
  // A single unpaired quote mark gives no match, so the whole rest is spoken.
  if (matches.empty()) return trimWhitespace(rest);
  std::string spoken;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) spoken += ' ';
    spoken += trimWhitespace(matches[i].groups.at(1).value_or(""));
  }
  return spoken;
}

}  // namespace velmora::services
