// A character as a card: importCard makes a card (keep/card.h) a new
// character of the user's own, exportCard writes the current character as
// a PNG card.
//
// An imported character is saved under "characterWith" + its name, as a
// character switched away from is, so the Characters screen and `velmora
// use NAME` find it: its gender, traits from the card's personality, and
// setting from its description and scenario (blank-line separated), the
// texts through the free-text limit (ui/input/text_limit.h); its picture,
// when the card has one, decoded within the codec's bounds and stored as a
// fresh JPEG. A card this app wrote carries, under extensions "velmora":
//   {"version": 1, "character": {the saved values, as "characterWith"
//    holds them}, "reflections": [the reflection history],
//    "memories": [memory document], "messages": [conversation]}
// (the last two only when exported with them); importing restores all of
// it, each document checked by its own decoder first. Every key is written
// in one store transaction, and only when none of the name's keys exists.
//
// Any thread; blocking store and file work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keep/card.h"
#include "platform/preference_store.h"
#include "platform/result.h"
#include "ui/chat/avatar_images.h"

namespace velmora::keep {

// Error codes of importCard (domain "card"; kMalformedCard as readCard's).
inline constexpr int kCardNeedsGender = 2;
inline constexpr int kCharacterExists = 3;

// "female" or "male" when the card's tags say one and not the other.
std::optional<std::string> genderFromTags(const std::vector<std::string>& tags);

struct CardImport {
  std::string name;
  std::string gender;
  // The fields the limit cut, as the user knows them: "traits", "setting".
  std::vector<std::string> cut;
  bool withOwnData = false;  // the card carried this app's own data
};

// `gender`: the user's answer, used when the tags say none ("female" or
// "male"); empty when not asked.
platform::Result<CardImport> importCard(platform::PreferenceStore& prefs, ui::chat::AvatarImages& images,
                                        const Card& card, std::string_view gender);

// The current character as a PNG card.
platform::Result<std::string> exportCard(const platform::PreferenceStore& prefs, ui::chat::AvatarImages& images,
                                         bool withMemories);

}  // namespace velmora::keep
