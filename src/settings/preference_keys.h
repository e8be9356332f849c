// The application's preference keys, each with its type and the default a
// reader declares while the key has never been written: the engine's own
// fields and the keys other parts of the application share. Where readers
// declare different defaults for one key, the table holds the engine's (or,
// for keys the engine does not read, the one that governs behaviour).
//
// Enum-typed keys are stored as the case's raw value (text, or the integer
// for MemoryLength); a stored value that names no case reads as the default.
// Conversations and memories are data values under a per-character key:
// "messagesWith" / "memoriesWith" followed by the character's name.
//
// Plain constants; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/setting_types.h"

namespace velmora::settings {

template <typename T>
struct PrefKey {
  std::string_view name;
  T fallback;
};

namespace keys {

// The engine's fields.
inline constexpr PrefKey<Mode> mode{"mode", Mode::chathistory};
inline constexpr PrefKey<std::string_view> model{"model", "gpt-3.5-turbo"};
inline constexpr PrefKey<Language> language{"language", Language::English};
inline constexpr PrefKey<std::string_view> agentName{"agentName", "Velmora"};
inline constexpr PrefKey<std::string_view> agentGender{"agentGender", "female"};
inline constexpr PrefKey<std::string_view> agentTraits{"traits", "Cheerful, adorable, full of vitality."};
inline constexpr PrefKey<std::string_view> agentSetting{
    "agentSetting",
    "The part-time intern at the convenience store downstairs, often gives the wrong change, enjoys playing video "
    "games, singing, and watching movies. She recently just ended a relationship"};
inline constexpr PrefKey<std::string_view> agentSummary{"agentSummary", ""};
inline constexpr PrefKey<std::string_view> userName{"userName", "USER_NAME"};
inline constexpr PrefKey<std::string_view> userSetting{"userSetting", ""};
inline constexpr PrefKey<std::string_view> userSummary{"userSummary", ""};
inline constexpr PrefKey<double> currentImportanceSum{"currentImportanceSum", 0.0};
inline constexpr PrefKey<std::int64_t> currentConverstaionCount{"currentConverstaionCount", 0};
inline constexpr PrefKey<std::int64_t> totalChatCount{"totalChatCount", 0};
inline constexpr PrefKey<std::string_view> fullStory{"fullStory", ""};
inline constexpr PrefKey<std::string_view> storyMilestone{"storyMilestone", ""};
inline constexpr PrefKey<bool> longResponseMode{"longResponseMode", false};
inline constexpr PrefKey<bool> allowNSFW{"allowNSFW", true};
inline constexpr PrefKey<bool> useMyKey{"useMyKey", false};
inline constexpr PrefKey<std::string_view> myAPIKey{"myAPIKey", ""};
inline constexpr PrefKey<double> modelTemperature{"modelTemperature", 1.0};
inline constexpr PrefKey<bool> allowStory{"allowStory", true};
inline constexpr PrefKey<double> VelmoraStoryProb{"VelmoraStoryProb", 0.1};
inline constexpr PrefKey<std::string_view> VelmoraStoryTheme{"VelmoraStoryTheme", ""};
inline constexpr PrefKey<LLMModel> selectedNSFWMode{"selectedNSFWMode", LLMModel::mistral};
inline constexpr PrefKey<MemoryLength> selectedMemoryLength{"selectedMemoryLength", MemoryLength::Medium};

// Keys of the screens and the speech pipeline.
inline constexpr PrefKey<bool> showMessengerView{"showMessengerView", false};
inline constexpr PrefKey<bool> shouldLockApp{"shouldLockApp", false};
inline constexpr PrefKey<bool> velmoraAlwaysSpeakFirst{"velmoraAlwaysSpeakFirst", true};
inline constexpr PrefKey<bool> isHapticsOn{"isHapticsOn", true};
inline constexpr PrefKey<bool> thefirstVoice{"thefirstVoice", true};
inline constexpr PrefKey<bool> canPopReviewRequest{"canPopReviewRequest", true};
inline constexpr PrefKey<bool> backgroundPhoto{"backgroundPhoto", true};
inline constexpr PrefKey<bool> hasChangedIcon{"hasChangedIcon", false};
inline constexpr PrefKey<bool> apikeyValid{"apikeyValid", false};
inline constexpr PrefKey<std::string_view> voiceID{"voiceID", ""};
inline constexpr PrefKey<bool> useHighQualitySpeech{"useHighQualitySpeech", true};
inline constexpr PrefKey<double> voiceStability{"voiceStability", 0.0};
inline constexpr PrefKey<double> voiceSimilarityBoost{"voiceSimilarityBoost", 0.0};
inline constexpr PrefKey<std::string_view> customeinputVoiceId{"customeinputVoiceId", ""};
inline constexpr PrefKey<bool> enableBackgroundSound{"enableBackgroundSound", true};
inline constexpr PrefKey<double> backgroundVolume{"backgroundVolume", 60.0};
inline constexpr PrefKey<std::string_view> selectedBackgroundSound{"selectedBackgroundSound", "breath"};
// The salted slow hash of the lock's passcode; empty while none is set.
inline constexpr PrefKey<std::string_view> lockPasscodeHash{"lockPasscodeHash", ""};
inline constexpr PrefKey<RecognitionRoute> velmoraSpeechRecognition{"velmoraSpeechRecognition",
                                                                    RecognitionRoute::device};
// The lock's passkey: its credential id, public key and counter as JSON;
// empty while none is registered.
inline constexpr PrefKey<std::string_view> lockPasskey{"lockPasskey", ""};
// The lock's wrong attempts in a row and when it takes the next one, so a
// restart does not clear the wait: JSON {"failures":n,"blockedUntil":Unix
// seconds}; empty while there are none.
inline constexpr PrefKey<std::string_view> lockRetries{"lockRetries", ""};
// Replies shown as the model writes them instead of once complete ("Stream
// Replies"); off for the text presentation unless the user turns it on.
inline constexpr PrefKey<bool> streamReplies{"streamReplies", false};

// Prefixes of the per-character data keys.
inline constexpr std::string_view messagesPrefix = "messagesWith";
inline constexpr std::string_view memoriesPrefix = "memoriesWith";
// JSON text: the memories each of the latest replies' prompts carried.
inline constexpr std::string_view recallsPrefix = "recallsWith";
// JSON text: every reflection and undo, with the characteristics before
// and after.
inline constexpr std::string_view reflectionsPrefix = "reflectionsWith";
// JSON text: a character's own values of the keys in kCharacterKeys, kept
// while another character is the current one.
inline constexpr std::string_view characterPrefix = "characterWith";

}  // namespace keys

using AnyPrefKey = std::variant<PrefKey<bool>, PrefKey<std::int64_t>, PrefKey<double>, PrefKey<std::string_view>,
                                PrefKey<Mode>, PrefKey<Language>, PrefKey<LLMModel>, PrefKey<MemoryLength>,
                                PrefKey<RecognitionRoute>>;

// Every typed key above, engine fields first.
inline constexpr std::array<AnyPrefKey, 48> kPreferenceKeys{
    keys::mode, keys::model, keys::language, keys::agentName, keys::agentGender, keys::agentTraits,
    keys::agentSetting, keys::agentSummary, keys::userName, keys::userSetting, keys::userSummary,
    keys::currentImportanceSum, keys::currentConverstaionCount, keys::totalChatCount, keys::fullStory,
    keys::storyMilestone, keys::longResponseMode, keys::allowNSFW, keys::useMyKey, keys::myAPIKey,
    keys::modelTemperature, keys::allowStory, keys::VelmoraStoryProb, keys::VelmoraStoryTheme,
    keys::selectedNSFWMode, keys::selectedMemoryLength,
    keys::showMessengerView, keys::shouldLockApp, keys::velmoraAlwaysSpeakFirst, keys::isHapticsOn,
    keys::thefirstVoice, keys::canPopReviewRequest, keys::backgroundPhoto, keys::hasChangedIcon,
    keys::apikeyValid, keys::voiceID, keys::useHighQualitySpeech, keys::voiceStability,
    keys::voiceSimilarityBoost, keys::customeinputVoiceId, keys::enableBackgroundSound, keys::backgroundVolume,
    keys::selectedBackgroundSound, keys::lockPasscodeHash, keys::velmoraSpeechRecognition, keys::lockPasskey,
    keys::lockRetries, keys::streamReplies,
};

// The name of any key in the table.
constexpr std::string_view keyName(const AnyPrefKey& key) {
  return std::visit([](const auto& typed) { return typed.name; }, key);
}

// The table entry named `name`, or nullopt.
std::optional<AnyPrefKey> findPreferenceKey(std::string_view name);

// True for "messagesWith…" and "memoriesWith…" keys, which hold data.
bool isDataKey(std::string_view name);
// True for the per-character keys that hold JSON text ("recallsWith…",
// "reflectionsWith…", "characterWith…").
bool isTextDocumentKey(std::string_view name);

// True for keys whose value is a secret that is never shown in full.
bool isSecretKey(std::string_view name);

}  // namespace velmora::settings
