#include "terminal/terminal_view.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/text.h"

namespace velmora::terminal {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kName = "\x1b[1;36m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kDirection = "\x1b[2;3m";
constexpr std::string_view kDirectionEnd = "\x1b[22;23m";
constexpr std::string_view kNarration = "\x1b[3;33m";

constexpr char32_t kEscape = 0x1B;
constexpr char32_t kBell = 0x07;
constexpr char32_t kStringTerminator = 0x9C;
constexpr char32_t kControlSequenceIntroducer = 0x9B;

// The C1 controls and the ESC sequences that open a control string (OSC,
// DCS, SOS, PM, APC), which runs to its terminator.
bool opensControlString(char32_t c) { return c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F; }
bool opensControlStringAfterEscape(char32_t c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// The index of the last code point of a control sequence's parameters and
// final byte that starts at `at`.
std::size_t endOfControlSequence(std::u32string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F) ++i;
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
  if (i < text.size() && text[i] >= 0x40 && text[i] <= 0x7E) return i;
  return i - 1;
}

// A control string ends at BEL or ST (ESC \ or U+009C); one left open ends
// before the next line break, so the rest of a reply survives.
std::size_t endOfControlString(std::u32string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == kBell || text[i] == kStringTerminator) return i;
    if (text[i] == kEscape && i + 1 < text.size() && text[i + 1] == '\\') return i + 1;
    if (text[i] == '\n') return i - 1;
  }
  return text.size() - 1;
}

// The index of the last code point of the escape sequence that starts at
// `at` (an ESC or a C1 introducer).
std::size_t endOfEscape(std::u32string_view text, std::size_t at) {
  const char32_t first = text[at];
  if (first == kControlSequenceIntroducer) return endOfControlSequence(text, at + 1);
  if (opensControlString(first)) return endOfControlString(text, at + 1);
  if (at + 1 >= text.size()) return at;
  const char32_t next = text[at + 1];
  if (next == '[') return endOfControlSequence(text, at + 2);
  if (opensControlStringAfterEscape(next)) return endOfControlString(text, at + 2);
  // ESC, intermediates (0x20-0x2F), one final character.
  std::size_t i = at + 1;
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
  return std::min(i, text.size() - 1);
}

bool isEscapeStart(char32_t c) { return c == kEscape || c == kControlSequenceIntroducer || opensControlString(c); }
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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

// Lines under construction: a column count per line, a hanging indent.
class LineBuilder {
 public:
  LineBuilder(std::size_t width, std::string_view indent)
      : width_(width == 0 ? std::numeric_limits<std::size_t>::max() : width),
        indent_(indent),
        indentWidth_(platform::text::displayWidth(indent)) {}

  void startParagraph() { newLine(); }

  void addWord(std::string_view word) {
    const std::size_t wordWidth = platform::text::displayWidth(word);
    const std::size_t gap = hasWords_ ? 1 : 0;
    if (column_ + gap + wordWidth <= width_) return append(word, wordWidth, gap);
    // Wider than what is left: on a fresh line when it fits there, else
    // broken between characters from here on.
    if (hasWords_ && indentWidth_ + wordWidth <= width_) {
      newLine();
      return append(word, wordWidth, 0);
    }
    if (hasWords_ && column_ + gap < width_) {
      out_ += ' ';
      ++column_;
    }
    for (const std::string& character : platform::text::characters(word)) {
      const std::size_t characterWidth = platform::text::characterWidth(character);
      if (column_ + characterWidth > width_ && column_ > indentOfLine()) newLine();
      out_ += character;
      column_ += characterWidth;
    }
    hasWords_ = true;
  }

  std::string take() { return std::move(out_); }

 private:
  std::size_t indentOfLine() const { return firstLine_ ? 0 : indentWidth_; }

  void newLine() {
    if (!started_) {
      started_ = true;
    } else {
      out_ += '\n';
      out_ += indent_;
      firstLine_ = false;
    }
    column_ = indentOfLine();
    hasWords_ = false;
  }

  void append(std::string_view word, std::size_t wordWidth, std::size_t gap) {
    if (gap > 0) out_ += ' ';
    out_ += word;
    column_ += gap + wordWidth;
    hasWords_ = true;
  }

  const std::size_t width_;
  const std::string_view indent_;
  const std::size_t indentWidth_;
  std::string out_;
  std::size_t column_ = 0;
  bool started_ = false;
  bool firstLine_ = true;
  bool hasWords_ = false;
};

}  // namespace

std::string printableText(std::string_view text) {
  const std::u32string codePoints = platform::text::toCodePoints(text);
  std::u32string kept;
  kept.reserve(codePoints.size());
  for (std::size_t i = 0; i < codePoints.size(); ++i) {
    const char32_t c = codePoints[i];
    if (isEscapeStart(c)) {
      i = endOfEscape(codePoints, i);
    } else if (c == '\n' || c == '\t' || !isControl(c)) {
      kept += c;
    }
  }
  return platform::text::fromCodePoints(kept);
}

std::string wrapText(std::string_view text, std::size_t width, std::string_view indent) {
  LineBuilder lines(width, indent);
  for (std::string_view paragraph : split(text, '\n')) {
    lines.startParagraph();
    for (std::string_view word : split(paragraph, ' ')) {
      if (!word.empty()) lines.addWord(word);
    }
  }
  return lines.take();
}

std::string styleStageDirections(std::string_view text, bool ansi) {
  if (!ansi) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('(', pos);
    const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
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
  const std::string userName = printableText(facts.userName);
  std::string text = painted(printableText(facts.agentName), kName, style.ansi);
  if (!facts.agentTraits.empty()) {
    text += " \u00B7 " + wrapText(printableText(facts.agentTraits), style.width, "  ");
  }
  text += "\n" + wrapText("You are " + (userName.empty() ? std::string("nameless") : userName) + ", talking with " +
                              model + ".",
                          style.width, "");
  text += "\n" + painted(wrapText("Type and press Enter to talk; start a line with / for an action (/waves hello); "
                                  "Ctrl-D leaves. `velmora prefs set userName NAME` changes your name, "
                                  "`velmora characters` shows the other characters.",
                                  style.width, ""),
                         kDim, style.ansi);
  return text + "\n";
}

std::string characterReply(std::string_view agentName, std::string_view reply, const TerminalStyle& style) {
  const std::string name = printableText(agentName);
  const std::string indent(platform::text::displayWidth(name) + 2, ' ');
  const std::string wrapped = wrapText(name + ": " + printableText(reply), style.width, indent);
  // The wrapped text starts with the name and its colon; the rest (a space
  // or a line break, then the reply) keeps its layout.
  const std::string_view body = std::string_view(wrapped).substr(std::min(wrapped.size(), name.size() + 1));
  return painted(name, kName, style.ansi) + ":" + styleStageDirections(body, style.ansi);
}

std::string narration(std::string_view text, const TerminalStyle& style) {
  return painted(wrapText("~ " + printableText(text), style.width, "  "), kNarration, style.ansi);
}

std::string statusLine(std::string_view status, const TerminalStyle& style) {
  return painted("  \u2026 " + printableText(status), kDim, style.ansi);
}

std::string moodLine(std::string_view agentName, std::string_view mood, const TerminalStyle& style) {
  return painted("  " + printableText(agentName) + " feels " + printableText(mood), kBold, style.ansi);
}

std::string promptText(std::string_view userName) {
  const std::string name = printableText(userName);
  return (name.empty() ? std::string("you") : name) + "> ";
}

}  // namespace velmora::terminal
