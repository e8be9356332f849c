// The reflection request: the character's and the user's core
// characteristics and the story's key event, answered as a JSON object with
// "answer1".."answer3".
//
// Pure function of its arguments; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::engine {

// `lastStoryLine`: the newest line of the story; `recentConversations`: the
// newest memories, newest first, one per line.
std::string reflectionPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                             std::string_view lastStoryLine, std::string_view recentConversations);

}  // namespace velmora::engine
