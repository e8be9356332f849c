// The offline companion: a small scripted character that answers each kind
// of prompt the companion engine composes in the form the engine expects.
//
//   reply, action, greetings  an in-character line: a stage direction in
//                             parentheses, a spoken sentence in quotes, and,
//                             within the prompt's word limit, a second
//                             direction and sentence
//   drama, reflection         the bare JSON object {"answer1","answer2","answer3"}
//   summary                   a short third-person summary
//   mood                      one emoji
//   importance                one integer, 1 to 10
//
// It draws on the character's name and traits and the user's last words,
// picks among a few dozen phrasings per situation by a hash of the prompt,
// and is deterministic: the same prompt always gets the same answer. English
// only. Pure function, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace velmora::gateway {

std::string offlineCompanionAnswer(std::string_view prompt);

}  // namespace velmora::gateway
