// TerminalView: how the terminal conversation looks — the banner, the
// character's replies with their stage directions set apart, narration, the
// status line and the mood. Pure text formatting; the caller writes the
// result. With `ansi` off (output that is not a terminal) no escape
// sequence is produced.
//
// Plain functions; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::app {

struct TerminalStyle {
  bool ansi = false;     // colours, dim and italic
  std::size_t width = 80;  // columns to wrap at
};

// Word-wraps `text` to `width` user-perceived characters, keeping its own
// line breaks; every line after the first starts with `indent`. A word
// longer than a line stays whole.
std::string wrapText(std::string_view text, std::size_t width, std::string_view indent);

// Sets every "(...)" stage direction apart: dim italic with ANSI, as is
// without.
std::string styleStageDirections(std::string_view text, bool ansi);

struct BannerFacts {
  std::string agentName;
  std::string agentTraits;
  std::string userName;
  bool realModel = false;  // an upstream model, not the offline demo
};

std::string banner(const BannerFacts& facts, const TerminalStyle& style);
// "Name: reply", wrapped, with stage directions set apart.
std::string characterReply(std::string_view agentName, std::string_view reply, const TerminalStyle& style);
// A narration line of the story.
std::string narration(std::string_view text, const TerminalStyle& style);
// The line shown while a reply is prepared.
std::string statusLine(std::string_view status, const TerminalStyle& style);
std::string moodLine(std::string_view agentName, std::string_view mood, const TerminalStyle& style);

}  // namespace velmora::app
