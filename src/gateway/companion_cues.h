// Word cues of the offline companion: the character's tone from its traits,
// what kind of thing the user said or did, the mood emoji of a statement and
// the importance of a memory. Simple word lists, English only; pure
// functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::gateway {

enum class Tone { bright, gentle, bold, shy };

enum class Situation {
  greeting,
  question,
  sadness,
  joy,
  affection,
  farewell,
  story,
  statement,
};

enum class ActionKind { embrace, kiss, gift, wave, tease, leave, rest, other };

// The tone the traits suggest; without any cue, one fixed per character name.
Tone toneOf(std::string_view traits, std::string_view agentName);
Situation situationOf(std::string_view userWords);
ActionKind actionKindOf(std::string_view action);

// One emoji for the mood of a statement.
std::string moodEmoji(std::string_view statement);

// 1 (mundane) to 10 (life-changing) for a memory text.
int importanceRating(std::string_view memory);

// Words describing someone from what the texts say about them ("warm and
// curious"); never empty.
std::string qualitiesOf(std::string_view texts);

}  // namespace velmora::gateway
