// The offline companion: a small scripted character that answers each kind
// of prompt the companion engine composes in the form the engine expects.
//
//   reply, action, greetings  an in-character line: a stage direction in
//                             parentheses, spoken sentences in quotes, and,
//                             within the prompt's word limit, a second
//                             direction and sentence
//   drama, reflection         the bare JSON object {"answer1","answer2","answer3"}
//   summary                   a short third-person summary
//   mood                      one emoji
//   importance                one integer, 1 to 10
//
// It draws on the character (its role, place, pastimes and traits, read
// from the prompt's profile) and on the topic of the user's last words,
// answers questions on their topic (sums, its favourite things, what the
// user said before), composes its sentences from parts and avoids what the
// prompt shows it said lately, so that it seldom repeats itself. It quotes
// at most a few of the user's words, never words of a script it does not
// speak, and is deterministic: the same prompt always gets the same answer.
// English only. Pure function, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace velmora::companion {

std::string offlineCompanionAnswer(std::string_view prompt);

}  // namespace velmora::companion
