// The texts of the two small requests around a reply: the conversation
// summary that becomes a memory, and the one-emoji mood guess.
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::engine {

// `chatLines`: the last messages as chat lines.
std::string summaryPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                          std::string_view chatLines);

// `statement`: the reply as the model wrote it, before cleaning.
std::string moodPrompt(std::string_view statement);

}  // namespace velmora::engine
