// TerminalView: how the terminal front end looks — the banner, the
// character's replies with their stage directions set apart, narration, the
// status line, the mood — and the two rules every printed text follows:
// text that came from a store or a model has its control characters and
// escape sequences removed (a reply must not retitle the window or clear the
// screen), and lines are wrapped by terminal columns (wide East Asian
// characters and emoji take two).
//
// Pure text formatting; callable from any thread. With `ansi` off no escape
// sequence is produced; with `width` 0 nothing is wrapped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::terminal {

struct TerminalStyle {
  bool ansi = false;       // colours, dim and italic
  std::size_t width = 0;   // columns to wrap at; 0: no wrapping
};

// `text` without C0 and C1 control characters other than line break and
// tab, without DEL and without whole escape sequences (CSI, OSC, DCS and
// the like, ESC and its parameters alike). Ill-formed UTF-8 becomes U+FFFD.
std::string printableText(std::string_view text);

// Word-wraps `text` to `width` terminal columns, keeping its own line
// breaks; every line after the first starts with `indent`. A word wider
// than a line is broken between user-perceived characters. Width 0 keeps
// each paragraph on one line.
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
// The input prompt: the user's name (or "you" when it is empty) and "> ".
std::string promptText(std::string_view userName);

}  // namespace velmora::terminal
