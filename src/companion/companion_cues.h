// Word cues of the offline companion: the character's tone from its traits,
// what kind of thing the user said or did, the mood emoji of a statement and
// the importance of a memory. Simple word lists, English only; pure
// functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::companion {

enum class Tone { bright, gentle, bold, shy };

enum class Situation {
  greeting,
  question,
  sadness,
  joy,
  affection,
  farewell,
  story,
  request,    // "sing me a song", "show me ..."
  statement,
  foreign,    // words in a script the companion does not speak
};

// What a question asks for.
enum class QuestionKind {
  arithmetic,  // "what is 2+2?"
  favourite,   // "what's your favourite movie?"
  doYouLike,   // "do you like rain?"
  memory,      // "do you remember what I bought?"
  habit,       // "what do you do when you feel anxious?", "how do you cope?"
  aboutYou,    // "who are you?", "what do you do?"
  howAreYou,   // "how are you?", "how was your day?"
  whatDoing,   // "what are you doing?"
  why,         // "why ...?"
  proposal,    // "shall we ...?", "can we ...?", "want to ...?"
  open,        // any other question
};

enum class ActionKind { embrace, kiss, gift, wave, tease, leave, rest, other };

// The tone the traits suggest; without any cue, one fixed per character name.
Tone toneOf(std::string_view traits, std::string_view agentName);
Situation situationOf(std::string_view userWords);

// Whether something told happened, is meant to happen, or just is.
enum class Tense { past, plan, present };
Tense tenseOf(std::string_view statement);
QuestionKind questionKindOf(std::string_view question);
ActionKind actionKindOf(std::string_view action);

// One emoji for the mood of a statement.
std::string moodEmoji(std::string_view statement);

// 1 (empty) to 10 (life-changing) for a memory text, by what it holds as a
// model would rate it: life-changing events 9; significant events and
// feelings 7; facts of the user's life and plans 6; greetings and small
// talk 2.
int importanceRating(std::string_view memory);

// Words describing someone from what the texts say about them ("warm and
// curious"); never empty.
std::string qualitiesOf(std::string_view texts);

}  // namespace velmora::companion
