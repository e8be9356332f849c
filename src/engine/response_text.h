// Reading the model's answers: cleaning a reply for display and storage,
// and extracting the three answers of a JSON-formatted request.
//
// Pure apart from the console lines they write; callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace velmora::engine {

// Cleans a reply: drops a leading "<agentName>: ", curly double quotes, text
// between asterisks and between full-width parentheses, halves double
// spaces (one pass), unwraps a quoted reply, trims backticks, corner brackets
// and guillemets at both ends, and drops a trailing "</s>". ASCII
// parentheses stay: they mark the character's actions. Logs the text before
// and after.
std::string cleanResponse(std::string_view text, std::string_view agentName, platform::Log& log);

using Answers = std::array<std::optional<std::string>, 3>;

// The values of "answer1".."answer3" of a JSON object whose values are all
// texts (each missing when its key is absent). Valid JSON of another shape
// gives three missing values; text that is not JSON gives nullopt and logs
// "Error: " + the parser's message.
std::optional<Answers> parseAnswers(std::string_view text, platform::Log& log);

}  // namespace velmora::engine
