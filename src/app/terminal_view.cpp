/*
 * Builds the strings of the terminal conversation without writing any of them. Text is wrapped
 * first and painted afterwards, because the wrapper counts characters and would take escape
 * sequences for visible columns. Stage directions are therefore styled on lines that are already
 * broken, and one pair of codes may span a line break. The functions share no mutable state and
 * need no call order.
 */
#include "app/terminal_view.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace velmora::app {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kName = "\x1b[1;36m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kDirection = "\x1b[2;3m";
// Switches off just dim and italic (22 and 23) instead of resetting everything, so other
// attributes in force around a direction survive.
constexpr std::string_view kDirectionEnd = "\x1b[22;23m";
constexpr std::string_view kNarration = "\x1b[3;33m";

// Empty parts are kept, so the result has at least one element, even for empty text. The views
// point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string painted(std::string_view text, std::string_view style, bool ansi) {
  if (!ansi) return std::string(text);
  return std::string(style) + std::string(text) + std::string(kReset);
}

}  // namespace

std::string wrapText(std::string_view text, std::size_t width, std::string_view indent) {
  const std::size_t indentWidth = platform::text::characterCount(indent);
  std::string out;
  std::size_t column = 0;
  bool firstLine = true;
  auto startLine = [&] {
    if (!firstLine) {
      out += '\n';
      out += indent;
    }
    // The first line carries no indent, so it starts at column 0; later lines have already spent
    // the indent's width.
    column = firstLine ? 0 : indentWidth;
    firstLine = false;
  };
  for (std::string_view paragraph : split(text, '\n')) {
    startLine();
    bool lineHasWords = false;
    for (std::string_view word : split(paragraph, ' ')) {
      // Runs of spaces give empty parts; skipping them collapses the run to one space and drops
      // leading and trailing ones.
      if (word.empty()) continue;
      const std::size_t wordWidth = platform::text::characterCount(word);
      // The 1 is the joining space: at width 10, "hello world" needs 5 + 1 + 5 = 11 and breaks.
      // Without `lineHasWords`, an overlong word would leave an empty line before it.
      if (lineHasWords && column + 1 + wordWidth > width) {
        startLine();
        lineHasWords = false;
      }
      if (lineHasWords) {
        out += ' ';
        ++column;
      }
      out += word;
      column += wordWidth;
      lineHasWords = true;
    }
  }
  return out;
}

std::string styleStageDirections(std::string_view text, bool ansi) {
  if (!ansi) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('(', pos);
    const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
    // An unclosed "(" ends the search, and the rest is appended unstyled below.
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    out.append(kDirection);
    out.append(text.substr(open, close + 1 - open));
    out.append(kDirectionEnd);
    pos = close + 1;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string banner(const BannerFacts& facts, const TerminalStyle& style) {
  const std::string model = facts.realModel ? "a real model through the gateway"
                                            : "the offline demo model (set OPENAI_API_KEY or --model-gateway for a "
                                              "real one)";
  std::string text = painted(facts.agentName, kName, style.ansi);
  if (!facts.agentTraits.empty()) text += " \u00B7 " + wrapText(facts.agentTraits, style.width, "  ");
  text += "\n" + wrapText("You are " + facts.userName + ", talking with " + model + ".", style.width, "");
  text += "\n" + painted(wrapText("Type and press Enter to talk; start a line with / for an action "
                                  "(/waves hello); Ctrl-D leaves.",
                                  style.width, ""),
                         kDim, style.ansi);
  return text + "\n";
}

std::string characterReply(std::string_view agentName, std::string_view reply, const TerminalStyle& style) {
  // The 2 stands for ": ", so with "Anna" later lines are indented by 6.
  const std::string indent(platform::text::characterCount(agentName) + 2, ' ');
  const std::string wrapped = wrapText(std::string(agentName) + ": " + std::string(reply), style.width, indent);
  // This is a byte offset, unlike the indent, which counts characters. An empty reply wraps to
  // "Anna:", 5 bytes, because the trailing space is dropped; `min` then keeps `substr` in range.
  const std::size_t prefix = std::min(wrapped.size(), agentName.size() + 2);
  const std::string_view body = std::string_view(wrapped).substr(prefix);
  return painted(agentName, kName, style.ansi) + ": " + styleStageDirections(body, style.ansi);
}

std::string narration(std::string_view text, const TerminalStyle& style) {
  // The two-space indent lines later lines up with the text after "~ ".
  return painted(wrapText("~ " + std::string(text), style.width, "  "), kNarration, style.ansi);
}

std::string statusLine(std::string_view status, const TerminalStyle& style) {
  return painted("  \u2026 " + std::string(status), kDim, style.ansi);
}

std::string moodLine(std::string_view agentName, std::string_view mood, const TerminalStyle& style) {
  return painted("  " + std::string(agentName) + " feels " + std::string(mood), kBold, style.ansi);
}

}  // namespace velmora::app
