// The voices of the neural and general speech services, and the languages
// the high-quality service speaks.
//
// Languages are named by the raw values the "language" preference stores
// ("English", "TraditionChinese", ...). Immutable data; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora::services {

enum class VoiceGender { female, male };

// "female" is female; every other value (also "Female" or "") is male.
VoiceGender voiceGenderOf(std::string_view agentGender);
VoiceGender otherGender(VoiceGender gender);

// The 29 languages the high-quality service speaks, in order.
std::span<const std::string_view> elevenLabsLanguages();
bool isElevenLabsLanguage(std::string_view language);

// The neural voice for a language and gender; languages without voices of
// their own (and names that are no language) get the English voices.
std::string_view azureVoiceName(std::string_view language, VoiceGender gender);
// The gender of a neural voice name from the table, or nullopt.
std::optional<VoiceGender> azureVoiceGender(std::string_view voiceName);

// The general service's two voices.
inline constexpr std::string_view kOpenAIFemaleVoice = "nova";
inline constexpr std::string_view kOpenAIMaleVoice = "echo";

}  // namespace velmora::services
