// The offline companion's phrasings, as pools of templates (placeholders of
// PhraseSlots, companion_text.h; a template whose placeholders have no value
// is never chosen).
//
// Spoken sentences are composed: a starter ("Oh,", "Honestly,", or none)
// before a clause, a softener ("So,", "Tell me,") before a follow-up
// question, so that few sentences come back word for word. Stage directions
// are written in one person throughout: the character's movements with the
// verb in the third person and no pronoun for the character ("(leans
// closer)", "(squeezes your hand)").
#pragma once

#include <span>
#include <string_view>

#include "companion/companion_cues.h"

namespace velmora::companion {

using Phrases = std::span<const std::string_view>;

enum class Pool {
  // sentence parts
  livelyStarters,    // "Oh,", "Wow,", "" for news and greetings
  calmStarters,      // "Well,", "Hmm,", "" for answers and goodbyes
  comfortStarters,   // "Oh,", "Hey, hey," when the user is hurting
  softeners,         // before a follow-up question
  // what the user said
  statementClauses,
  statementQuestions,
  pastQuestions,     // after something that happened
  planQuestions,     // after something the user means to do
  flavourClauses,    // the character's own life: {place}, {interest}, {role}, {trait}
  greetingClauses,
  greetingQuestions,
  sadnessClauses,
  sadnessQuestions,
  joyClauses,
  joyQuestions,
  affectionClauses,
  affectionQuestions,
  farewellClauses,
  farewellQuestions,
  storyOpeners,
  storyEvents,
  storyQuestions,
  requestClauses,    // asked to do something that is none of its pastimes
  pastimeClauses,    // asked about or to do one of its pastimes
  actionQuestions,   // after something the user did
  foreignClauses,
  foreignQuestions,
  // answers to questions
  arithmeticAnswers,
  favouriteAnswers,
  favouritePastime,
  favouriteQuestions,
  likesPastime,
  likesAnswers,
  recallAnswers,
  recallMissing,
  habitAnswers,      // what the character does to get through something: {interest}
  aboutYouAnswers,
  howAreYouAnswers,
  whatDoingAnswers,
  whyAnswers,
  proposalAnswers,
  proposalPlain,
  openAnswers,
  plainAnswers,      // when a question gives nothing to take up
  answerQuestions,
  // openings
  firstMeetingClauses,
  firstMeetingQuestions,
  returningClauses,
  returningQuestions,
  // story episodes, third person
  dramaThoughts,
  dramaPlans,
  episodeOpeners,
  episodeEvents,
  plainEvents,       // when the character's world gives nothing to draw on
  themedEvents,
  episodeReactions,
  episodeTies,
};

Phrases phrases(Pool pool);

// Stage directions: as the character moves in its tone; when the user is
// hurting, every tone comforts.
Phrases openingGestures(Tone tone, Situation situation);
Phrases closingGestures(Tone tone, Situation situation);
Phrases actionGestures(ActionKind kind);
Phrases actionLines(ActionKind kind);
// The gesture and line of a pastime the character is asked to show
// ("sing" -> "(clears the throat and sings a few bright bars)"), by stem;
// empty spans for a pastime without its own.
Phrases pastimeGestures(std::string_view stem);
Phrases pastimeLines(std::string_view stem);

}  // namespace velmora::companion
