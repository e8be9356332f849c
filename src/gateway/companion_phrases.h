// The offline companion's phrasings: stage directions per tone, spoken lines
// and follow-ups per situation, reactions to actions, greetings, drama
// episodes. Templates use the placeholders of PhraseSlots (companion_text.h);
// a template whose placeholders have no value is never chosen.
#pragma once

#include <span>
#include <string_view>

#include "gateway/companion_cues.h"

namespace velmora::gateway {

using Phrases = std::span<const std::string_view>;

struct Lines {
  Phrases spoken;
  Phrases followUps;
};

// Stage directions, in parentheses, as the character would move; when the
// user is hurting, every tone comforts.
Phrases openingGestures(Tone tone, Situation situation);
Phrases closingGestures(Tone tone, Situation situation);

Lines situationLines(Situation situation);
Phrases actionGestures(ActionKind kind);
Lines actionLines(ActionKind kind);

Lines firstMeetingLines();
Lines returningLines();

// Drama: what the character has in mind, its plan, the episode (with and
// without a story theme). Third person.
Phrases dramaThoughts();
Phrases dramaPlans();
Phrases dramaEpisodes(bool themed);

}  // namespace velmora::gateway
