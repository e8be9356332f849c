// The preferences a stored conversation is found by. Plain constants, shared
// by the conversation store and the engine's settings.
#pragma once

#include <string_view>

namespace velmora::store {

// The preferences a conversation is found by: the character's and the user's
// names (with the defaults a reader falls back on) and the prefix that, with
// the character's name, makes the conversation's key.
inline constexpr std::string_view kAgentNameKey = "agentName";
inline constexpr std::string_view kDefaultAgentName = "Velmora";
inline constexpr std::string_view kUserNameKey = "userName";
inline constexpr std::string_view kDefaultUserName = "USER_NAME";
inline constexpr std::string_view kMessagesKeyPrefix = "messagesWith";

}  // namespace velmora::store
