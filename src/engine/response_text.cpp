/*
 * Turns raw model output into text to show or into three separate answers. cleanResponse works in
 * passes whose order matters: curly quotes go before the test for a quoted reply, and delimited
 * passages are cut before double spaces are halved, since a cut in mid-sentence leaves a space on
 * either side. parseAnswers keeps two outcomes apart, text that does not parse and JSON without
 * usable answers.
 */
#include "engine/response_text.h"

#include <nlohmann/json.hpp>

#include "engine/text_lines.h"

namespace velmora::engine {
namespace {

// Removes every `open` + one or more characters other than `close` + `close`,
// scanning left to right the way a regular-expression replace does. Both
// delimiters are whole UTF-8 sequences, so byte search cannot split a
// character.
std::string removeDelimited(std::string_view text, std::string_view open, std::string_view close) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    const std::size_t inner = start + open.size();
    const std::size_t end = text.find(close, inner);
    // An opening mark with no partner ends the scan, and the rest is kept unchanged: "a *b" stays
    // as it is.
    if (end == std::string_view::npos) break;
    // Only the opening mark is kept and passed over, so the second mark can open a match of its
    // own. In "**bold**" the first "*" is copied, "*bold*" is removed and the last "*" remains,
    // which gives "**".
    if (end == inner) {  // nothing between: no match starting here
      out.append(text.substr(pos, inner - pos));
      pos = inner;
      continue;
    }
    out.append(text.substr(pos, start - pos));
    pos = end + close.size();
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string replaceDoubleSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Skips the second space of a pair and then starts afresh, so two spaces become one, but three
    // or four become two.
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

std::string trimBrackets(std::string_view text) {
  static constexpr std::string_view kTrimmed[] = {"`", "\u300C", "\u300D", "\u00AB", "\u00BB"};
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    for (std::string_view mark : kTrimmed) {
      if (text.starts_with(mark)) {
        text.remove_prefix(mark.size());
        changed = true;
      }
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        changed = true;
      }
    }
  }
  return std::string(text);
}

}  // namespace

std::string cleanResponse(std::string_view text, std::string_view agentName, platform::Log& log) {
  log.line("Original Response: " + std::string(text));
  std::string_view rest = text;
  const std::string namePrefix = std::string(agentName) + ": ";
  if (rest.starts_with(namePrefix)) rest.remove_prefix(namePrefix.size());

  std::string cleaned = removeAll(removeAll(rest, "\u201C"), "\u201D");
  cleaned = removeDelimited(cleaned, "*", "*");
  cleaned = removeDelimited(cleaned, "\uFF08", "\uFF09");
  cleaned = replaceDoubleSpaces(cleaned);
  if (!cleaned.empty() && cleaned.front() == '"' && cleaned.back() == '"') {
    // A reply of one lone quote is both front and back; the size check turns it into empty text
    // instead of letting size() - 2 wrap around.
    cleaned = cleaned.size() >= 2 ? cleaned.substr(1, cleaned.size() - 2) : "";
  }
  cleaned = trimBrackets(cleaned);
  if (cleaned.ends_with("</s>")) cleaned.resize(cleaned.size() - 4);

  log.line("Clean response: " + cleaned);
  return cleaned;
}

std::optional<Answers> parseAnswers(std::string_view text, platform::Log& log) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    log.line("Error: " + std::string(e.what()));
    return std::nullopt;
  }
  Answers answers;
  if (!parsed.is_object()) return answers;
  for (const auto& [key, value] : parsed.items()) {
    // One value that is not text voids all three answers, even under an unrelated key:
    // {"answer1":"a","n":1} gives none. The check also means get<std::string>() below cannot
    // throw, which matters because it runs outside the try block.
    if (!value.is_string()) return answers;
  }
  static constexpr const char* kKeys[] = {"answer1", "answer2", "answer3"};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (auto it = parsed.find(kKeys[i]); it != parsed.end()) answers[i] = it->get<std::string>();
  }
  return answers;
}

}  // namespace velmora::engine
