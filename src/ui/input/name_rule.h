// The names a conversation is held under: the character's and the user's.
// A name that is empty or only white space (any Unicode white space, see
// platform/text.h) names nobody, so every screen that sets one refuses it
// with the message below; any other name is kept exactly as typed, spaces
// around it included.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ui::input {

inline constexpr std::string_view kCharacterNameSubject = "The character's name";
inline constexpr std::string_view kNicknameSubject = "Your nickname";

// "<subject> cannot be empty or only white space." for a blank name;
// nullopt for a name that can be used.
std::optional<std::string> blankNameRefusal(std::string_view name, std::string_view subject);

}  // namespace velmora::ui::input
