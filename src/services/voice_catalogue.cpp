/*
 * Keeps the two voice lists and picks between them by gender. The choice goes through
 * voiceGenderOf, so the catalogue and the neural voices read a character's gender by the same
 * rule. defaultVoiceID builds on that choice, while findVoice searches whichever list it is given.
 * The spans and views refer to constant data and never expire.
 */
#include "services/voice_catalogue.h"

#include <algorithm>
#include <array>

#include "services/speech_voices.h"

namespace velmora::services {

namespace {

// Order matters beyond display: the first entry is the default male voice, so putting another one
// in front changes what characters without a voice get.
constexpr std::array<VoiceEntry, 19> kMaleVoices{{
    {"Carter", "pSfivq1mIHnYTVwluxnz"},   {"Alex", "bAFkvitDGeDMmqo9gJzO"},
    {"Neal", "pGmf9n00N8tgWVDhbQAY"},     {"Josh", "TxGEqnHWrfWFTfGW9XjX"},
    {"Marcus", "ch3zyb5Tx0rjxaUMIjlN"},   {"Rajesh", "Jl3awq3RwcPZOoPZpli6"},
    {"Torol", "xd4iqEoRVcRSanXNHonC"},    {"Oliver", "KGydIvsL0tK4lvjS9kRw"},
    {"Geralt", "OzxRMHnw2UdLRCaT4hCQ"},   {"William", "xs1E8CRrQGCga3UjQ41M"},
    {"Matthew", "4rbRd9LtyXoomaWsHjEs"},  {"Winston", "QdaNX07awBLvweoxcltu"},
    {"Percival", "xWkB6Fghs8O8CJb19l9C"}, {"Edward", "vwfu1HS0NtiZS9DYq1n3"},
    {"James", "NUdNLlnmkjqVeEmmVWzQ"},    {"Antoni", "ErXwobaYiN019PkySvjV"},
    {"Arnold", "VR6AewLTigWG4xSOukaG"},   {"Adam", "pNInz6obpgDQGcFmaJgB"},
    {"Sam", "yoZ06aMxZJJ28mfd3POQ"},
}};

// The first entry is likewise the default female voice. Both entries named "Emma" are intended to
// be separate choices, as their identifiers differ.
constexpr std::array<VoiceEntry, 18> kFemaleVoices{{
    {"Audrey", "eVItLK1UvXctxuaRV2Oq"},    {"Lea", "TC0Zp7WVFzhA8zpTlRqV"},
    {"Emma", "FeJtVBW106P4mvgGebAg"},      {"Natasha", "PB6BdkFkZLbI39GHdnbQ"},
    {"Bella", "EXAVITQu4vr4xnSDxMaL"},     {"Chloe", "jFMpct0OyoPJgaiKMxZZ"},
    {"Myra", "hNznyQaeqNpO7sIAGSdb"},      {"Olivia", "bagiHJlPnBm8n2U6perX"},
    {"Victoria", "ry5qvJla7S42GmuBOu2p"},  {"Emma", "HDo5iQ6P262Vi5s030TC"},
    {"Sophia", "iS09RZUEJIx4oJjPd2HU"},    {"Myriam", "u6UYFQvpENqRfqz13JNP"},
    {"Silvia", "JY43TzAMC7iRUbEeqxPp"},    {"Luna", "qvnnAbqiHg4DeKv7uBiH"},
    {"Isabella", "5v7HXUCu4B9DLIq0QLxm"},  {"Charlotte", "NFSxKQskgtQFjtyoxsNJ"},
    {"Jenika", "jQKASdMFkDR9Li00xWbW"},    {"Rachel", "21m00Tcm4TlvDq8ikWAM"},
}};

}  // namespace

std::span<const VoiceEntry> maleVoices() { return kMaleVoices; }
std::span<const VoiceEntry> femaleVoices() { return kFemaleVoices; }

std::span<const VoiceEntry> voicesForGender(std::string_view agentGender) {
  return voiceGenderOf(agentGender) == VoiceGender::female ? femaleVoices() : maleVoices();
}

// front() needs a non-empty list, so neither table may be emptied.
std::string_view defaultVoiceID(std::string_view agentGender) { return voicesForGender(agentGender).front().voiceID; }

// The match is exact and limited to the given list: a female identifier looked up in maleVoices()
// gives nullopt. The result is a copy of the entry, whose views still point at the table's
// literals.
std::optional<VoiceEntry> findVoice(std::span<const VoiceEntry> voices, std::string_view voiceID) {
  const auto it = std::find_if(voices.begin(), voices.end(),
                               [&](const VoiceEntry& entry) { return entry.voiceID == voiceID; });
  if (it == voices.end()) return std::nullopt;
  return *it;
}

}  // namespace velmora::services
