// Switching the current character while every character keeps its whole
// self. The preference keys of the current character's profile, evolved
// characteristics, story, counts and voice (kCharacterKeys) always hold the
// current character's values, as every reader expects; on a switch the
// values of the character left are saved under "characterWith" + its name
// and the target's saved values (or, on a first visit, its starting profile)
// take their place. Conversations, memories, recalls, reflection histories
// and pictures are keyed by the name already and stay where they are.
//
// The saved values are JSON text: an object from key name to value (text,
// integer, number or Boolean as the key's type); a key absent from it was
// never written for that character and is removed on the way back, so it
// reads as its default again.
//
// Any thread; every switch is one store transaction.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/preference_keys.h"

namespace velmora::settings {

// Everything of a character but its name.
inline constexpr std::array<std::string_view, 14> kCharacterKeys{
    keys::agentGender.name,      keys::agentTraits.name,         keys::agentSetting.name,
    keys::agentSummary.name,     keys::userSummary.name,         keys::currentImportanceSum.name,
    keys::currentConverstaionCount.name, keys::fullStory.name,   keys::storyMilestone.name,
    keys::VelmoraStoryTheme.name, keys::voiceID.name,            keys::customeinputVoiceId.name,
    keys::voiceStability.name,   keys::voiceSimilarityBoost.name,
};

// "characterWith" + name.
std::string savedCharacterKey(std::string_view name);

// The names of the characters whose values are saved, in key order.
platform::Result<std::vector<std::string>> savedCharacterNames(const platform::PreferenceStore& prefs);

// Makes `name` the current character. `firstVisit`: what a character whose
// values were never saved starts with (its template's profile; the other
// character keys are removed, so they read as their defaults); `always`:
// writes made either way (keys that are not the character's, such as the
// user's name). Switching to the current character changes only `always`.
// Nothing is written when any part fails.
platform::Status switchCharacter(platform::PreferenceStore& prefs, std::string_view name,
                                 const platform::PreferenceStore::KeyWrites& firstVisit,
                                 const platform::PreferenceStore::KeyWrites& always);

// True for the keys a switch saves and restores (kCharacterKeys).
bool isCharacterKey(std::string_view key);

}  // namespace velmora::settings
