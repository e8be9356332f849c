#include "ui/chat/text_segments.h"

#include "platform/text.h"

namespace velmora::ui::chat {
namespace {

class SegmentParser {
 public:
  void take(std::string_view character) {
    if (character == "(") {
      flushNormal();
      insideBrackets_ = true;
    } else if (character == ")" && insideBrackets_) {
      segments_.push_back({TextSegment::Kind::parentheses, std::move(bracketText_)});
      bracketText_.clear();
      insideBrackets_ = false;
    } else if (insideBrackets_) {
      bracketText_ += character;
    } else if (character != "\\") {
      normalText_ += character;
    }
  }

  // The text of an unclosed bracket is dropped.
  std::vector<TextSegment> finish() && {
    flushNormal();
    return std::move(segments_);
  }

 private:
  void flushNormal() {
    if (normalText_.empty()) return;
    segments_.push_back({TextSegment::Kind::normal, std::move(normalText_)});
    normalText_.clear();
  }

  std::vector<TextSegment> segments_;
  std::string normalText_;
  std::string bracketText_;
  bool insideBrackets_ = false;
};

}  // namespace

std::vector<TextSegment> parseSegments(std::string_view text) {
  // Most texts hold none of the special characters: they are one segment,
  // and need no walk through their characters.
  if (text.find_first_of("()\\") == std::string_view::npos) {
    if (text.empty()) return {};
    return {{TextSegment::Kind::normal, std::string(text)}};
  }
  SegmentParser parser;
  for (const std::string& character : platform::text::characters(text)) parser.take(character);
  return std::move(parser).finish();
}

}  // namespace velmora::ui::chat
