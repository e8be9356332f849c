// The text a reply is spoken as: emoji dropped, actions between "*" or in
// parentheses dropped, and, when the reply quotes speech, only the quoted
// sentences.
//
// Work on user-perceived characters of UTF-8 text. Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::services {

// Drops every user-perceived character that holds a code point with the
// Unicode Emoji property (which covers the digits 0-9, "#" and "*" too).
std::string removeEmoji(std::string_view text);
// Whether one user-perceived character is one removeEmoji drops.
bool holdsEmoji(std::string_view character);

// Drops the spans from `opener` to the matching `closer`, both included, by a
// depth counter: an opener adds one and starts a span, a closer subtracts
// one and ends the span when the depth is back at 0. A closer with no opener
// takes the depth below 0, so a later span never ends and everything from
// its opener on is dropped.
std::string stripDelimited(std::string_view text, std::string_view opener, std::string_view closer);

// stripDelimited's depth counter, one user-perceived character at a time,
// for text that arrives in pieces.
class DelimitedSpans {
 public:
  DelimitedSpans(std::string_view opener, std::string_view closer) : opener_(opener), closer_(closer) {}
  // Whether `character` is kept: no delimiter, and outside every span.
  bool keeps(std::string_view character);

 private:
  std::string_view opener_;
  std::string_view closer_;
  int depth_ = 0;
  bool inside_ = false;
};

// Trims white space and line breaks (Unicode separators, tab, line feed,
// vertical tab, form feed, carriage return, next line) from both ends.
std::string trimWhitespace(std::string_view text);

// Strips "*"-spans, then parenthesised spans; if the rest quotes speech in
// straight double quotes, the spoken text is the quoted runs (each trimmed)
// joined by single spaces, else the rest trimmed. With "*" as both opener
// and closer every star opens a span, so a star drops all that follows it;
// replies reach this with their stars already removed as emoji.
std::string extractSpokenText(std::string_view text);

}  // namespace velmora::services
