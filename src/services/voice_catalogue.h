// The catalogue of high-quality voices: a male and a female list, fixed and
// in display order. Two female entries share the name "Emma"; entries are
// told apart by their identifiers, never by name.
//
// Sample addresses are configuration, not part of the lists (see
// audio/voice_preview.h). Immutable data; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora::services {

struct VoiceEntry {
  std::string_view name;     // shown in the picker
  std::string_view voiceID;  // sent as "X-Voice-ID"; 20 letters and digits
};

std::span<const VoiceEntry> maleVoices();
std::span<const VoiceEntry> femaleVoices();

// The list for a character: "female" selects the female list, any other
// value (also "Female" or "") the male list.
std::span<const VoiceEntry> voicesForGender(std::string_view agentGender);

// The first voice of that list: what a character gets when no voice is set.
std::string_view defaultVoiceID(std::string_view agentGender);

// The first entry of `voices` with that identifier.
std::optional<VoiceEntry> findVoice(std::span<const VoiceEntry> voices, std::string_view voiceID);

}  // namespace velmora::services
