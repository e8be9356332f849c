#include "services/speak_reply.h"

#include <array>
#include <utility>

#include "platform/text.h"
#include "services/speech_voices.h"
#include "services/spoken_text.h"
#include "services/voice_catalogue.h"

namespace velmora::services {

namespace {

// Characters whose every letter is ASCII: ASCII lower-casing gives the same
// result as full Unicode lower-casing for a comparison with these names.
struct ReservedVoice {
  std::string_view lowerCaseName;
  std::string_view voiceID;
};

constexpr std::array<ReservedVoice, 3> kReservedVoices{{
    {"corin vale", "4zpwlJtIaPWcI1Sh5dUd"},
    {"tavi brun", "imhzgp7wHOFmaaUvas9u"},
    {"mirela santoro", "U0VMYl1hwrHNQmUsdOzk"},
}};

// A pasted voice identifier is used only when it has exactly this length.
constexpr std::size_t kPastedVoiceIDLength = 20;

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string_view speechServiceName(SpeechService service) {
  switch (service) {
    case SpeechService::highQuality: return "Eleven Labs";
    case SpeechService::neural: return "Azure TTS";
    case SpeechService::openAI: return "OpenAI TTS";
  }
  return "";
}

ReplySpeaker::ReplySpeaker(platform::PreferenceStore& prefs, platform::Log& log, SpeechClients clients)
    : prefs_(prefs), log_(log), clients_(clients) {}

std::optional<SpeechChoice> ReplySpeaker::speakReply(std::string_view text, bool narrator,
                                                     std::shared_ptr<SpeechReplyHandler> handler) {
  if (declines(text)) return std::nullopt;
  const std::string spokenText = spokenTextOf(text);
  SpeechChoice choice;
  switch (chooseService()) {
    case SpeechService::highQuality:
      choice = SpeechChoice{SpeechService::highQuality, highQualityVoice(), "", ""};
      break;
    case SpeechService::neural:
      choice = neuralChoice(narrator);
      break;
    case SpeechService::openAI:
      choice = openAIChoice(narrator);
      break;
  }
  choice.spokenText = spokenText;
  start(choice, std::move(handler));
  return choice;
}

bool ReplySpeaker::declines(std::string_view text) const {
  return prefs_.boolValue("longResponseMode", false) ||
         platform::text::characterCount(text) > kMaxSpokenReplyCharacters;
}

std::string ReplySpeaker::spokenTextOf(std::string_view text) const {
  const std::string withoutEmoji = removeEmoji(text);
  log_.line("gptResponseWithoutEmoji: " + withoutEmoji);
  std::string spokenText = extractSpokenText(withoutEmoji);
  log_.line("spokenText: " + spokenText);
  return spokenText;
}

SpeechService ReplySpeaker::chooseService() {
  SpeechService service = SpeechService::openAI;
  if (prefs_.boolValue("useHighQualitySpeech", true) && isElevenLabsLanguage(language())) {
    service = SpeechService::highQuality;
    store("thefirstVoice", false);
  } else if (prefs_.boolValue("allowNSFW", true)) {
    service = SpeechService::neural;
  }
  log_.line(std::string(speechServiceName(service)));
  return service;
}

std::string ReplySpeaker::highQualityVoice() {
  const std::string gender = prefs_.textValue("agentGender", "female");
  if (prefs_.textValue("voiceID", "").empty()) {
    store("voiceID", std::string(defaultVoiceID(gender)));
  }
  const std::string name = asciiLowerCase(prefs_.textValue("agentName", "Velmora"));
  for (const auto& reserved : kReservedVoices) {
    if (reserved.lowerCaseName == name) store("voiceID", std::string(reserved.voiceID));
  }
  std::string voice = prefs_.textValue("voiceID", "");
  const std::string pasted = prefs_.textValue("customeinputVoiceId", "");
  if (platform::text::characterCount(pasted) == kPastedVoiceIDLength) voice = pasted;
  log_.line("Final voiceID: " + voice);
  return voice;
}

SpeechChoice ReplySpeaker::neuralChoice(bool narrator) const {
  VoiceGender gender = voiceGenderOf(prefs_.textValue("agentGender", "female"));
  if (narrator) gender = otherGender(gender);
  std::string voice(azureVoiceName(language(), gender));
  log_.line(voice);
  return SpeechChoice{SpeechService::neural, std::move(voice), "", ""};
}

SpeechChoice ReplySpeaker::openAIChoice(bool narrator) const {
  VoiceGender gender = voiceGenderOf(prefs_.textValue("agentGender", "female"));
  if (narrator) gender = otherGender(gender);
  const bool fastModel = prefs_.textValue("mode", "chathistory") == "chat" || prefs_.boolValue("allowNSFW", true);
  std::string model = fastModel ? "tts-1" : "tts-1-hd";
  log_.line("Using " + model);
  return SpeechChoice{SpeechService::openAI,
                      std::string(gender == VoiceGender::female ? kOpenAIFemaleVoice : kOpenAIMaleVoice),
                      std::move(model), ""};
}

void ReplySpeaker::store(std::string_view key, platform::PrefValue value) {
  const auto stored = prefs_.setValue(key, std::move(value));
  if (!stored) log_.line("Error: " + stored.error().description);
}

std::string ReplySpeaker::language() const {
  std::string language = prefs_.textValue("language", "English");
  return isConversationLanguage(language) ? language : "English";
}

void ReplySpeaker::start(const SpeechChoice& choice, std::shared_ptr<SpeechReplyHandler> handler) {
  handler->speechRequestStarting(choice);
  const SpeechService service = choice.service;
  auto deliver = [handler = std::move(handler), service](SpeechResult result) {
    handler->handleSpeechResult(std::move(result), service);
  };
  switch (service) {
    case SpeechService::highQuality:
      clients_.elevenLabsTTS.synthesizeSpeech(
          choice.voice, choice.spokenText, language(), static_cast<float>(prefs_.doubleValue("voiceStability", 0.0)),
          static_cast<float>(prefs_.doubleValue("voiceSimilarityBoost", 0.0)), std::move(deliver));
      break;
    case SpeechService::neural:
      clients_.azureTTS.synthesizeSpeech(choice.voice, choice.spokenText, "chat", std::move(deliver));
      break;
    case SpeechService::openAI:
      clients_.openAITTS.synthesizeSpeech(choice.model, choice.voice, choice.spokenText, std::move(deliver));
      break;
  }
}

}  // namespace velmora::services
