/*
 * Decides whether and how a reply is spoken, then starts the synthesis. speakReply first tests
 * whether to decline, then prepares the text, picks a service and a voice from the preferences,
 * and hands the finished choice to start, which tells the handler and calls the matching client.
 * Preferences are read afresh at each step, and the high-quality path also writes some back, so
 * the order of the steps decides which values are seen. The result reaches the same handler
 * through the callback given to the client.
 */
#include "services/speak_reply.h"

#include <array>
#include <utility>

#include "platform/text.h"
#include "settings/preference_field.h"
#include "services/speech_voices.h"
#include "services/spoken_text.h"
#include "services/voice_catalogue.h"

namespace velmora::services {

namespace {

namespace keys = settings::keys;
using settings::readPreference;

// Characters whose every letter is ASCII: ASCII lower-casing gives the same
// result as full Unicode lower-casing for a comparison with these names.
struct ReservedVoice {
  // Has to be written in lower case: it is compared as it stands with the lowered agent name, so a
  // capital here would never match.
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
  // Comes before the steps that write preferences, so a declined reply changes nothing and its
  // handler is not called.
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
  // Set after the switch because each branch replaces the whole choice and leaves this field
  // empty.
  choice.spokenText = spokenText;
  start(choice, std::move(handler));
  return choice;
}

// The length is that of the raw text, before spokenTextOf changes it. A text of exactly the limit
// is still spoken.
bool ReplySpeaker::declines(std::string_view text) const {
  return readPreference(prefs_, keys::longResponseMode) ||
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
  // High quality wins over allowNSFW when both are set, but only for a supported language;
  // otherwise the allowNSFW test still applies, and when that is off too the default stays.
  if (readPreference(prefs_, keys::useHighQualitySpeech) && isElevenLabsLanguage(language())) {
    service = SpeechService::highQuality;
    store(keys::thefirstVoice.name, false);
  } else if (readPreference(prefs_, keys::allowNSFW)) {
    service = SpeechService::neural;
  }
  log_.line(std::string(speechServiceName(service)));
  return service;
}

// The last rule that applies wins. A default is stored if no voice is set, a reserved agent name
// overwrites the stored voice, and a pasted identifier of 20 characters overrides both but is not
// stored as the voice. With 19 or 21 characters the pasted text is ignored.
std::string ReplySpeaker::highQualityVoice() {
  const std::string gender = readPreference(prefs_, keys::agentGender);
  if (readPreference(prefs_, keys::voiceID).empty()) {
    store(keys::voiceID.name, std::string(defaultVoiceID(gender)));
  }
  const std::string name = asciiLowerCase(readPreference(prefs_, keys::agentName));
  for (const auto& reserved : kReservedVoices) {
    if (reserved.lowerCaseName == name) store(keys::voiceID.name, std::string(reserved.voiceID));
  }
  // Read again because the writes above may have changed it.
  std::string voice = readPreference(prefs_, keys::voiceID);
  const std::string pasted = readPreference(prefs_, keys::customeinputVoiceId);
  if (platform::text::characterCount(pasted) == kPastedVoiceIDLength) voice = pasted;
  log_.line("Final voiceID: " + voice);
  return voice;
}

SpeechChoice ReplySpeaker::neuralChoice(bool narrator) const {
  VoiceGender gender = voiceGenderOf(readPreference(prefs_, keys::agentGender));
  // A narrator gets the opposite gender, so a female agent's narrator speaks with a male voice.
  if (narrator) gender = otherGender(gender);
  std::string voice(azureVoiceName(language(), gender));
  log_.line(voice);
  return SpeechChoice{SpeechService::neural, std::move(voice), "", ""};
}

SpeechChoice ReplySpeaker::openAIChoice(bool narrator) const {
  VoiceGender gender = voiceGenderOf(readPreference(prefs_, keys::agentGender));
  if (narrator) gender = otherGender(gender);
  const bool fastModel = readPreference(prefs_, keys::mode) == settings::Mode::chat || readPreference(prefs_, keys::allowNSFW);
  std::string model = fastModel ? "tts-1" : "tts-1-hd";
  log_.line("Using " + model);
  return SpeechChoice{SpeechService::openAI,
                      std::string(gender == VoiceGender::female ? kOpenAIFemaleVoice : kOpenAIMaleVoice),
                      std::move(model), ""};
}

// A failed write is logged and does not stop the reply, which goes on with what the preferences
// then return.
void ReplySpeaker::store(std::string_view key, platform::PrefValue value) {
  const auto stored = prefs_.setValue(key, std::move(value));
  if (!stored) log_.line("Error: " + stored.error().description);
}

std::string ReplySpeaker::language() const {
  return std::string(settings::rawValue(readPreference(prefs_, keys::language)));
}

void ReplySpeaker::start(const SpeechChoice& choice, std::shared_ptr<SpeechReplyHandler> handler) {
  // The handler is told before the client is called, since a client may report a failure inside
  // the call itself, and before the pointer is moved away below.
  handler->speechRequestStarting(choice);
  const SpeechService service = choice.service;
  // The callback shares ownership of the handler and so keeps it alive until the result arrives.
  // It copies the service alone, because the choice is a reference to the caller's object and may
  // be gone by then.
  auto deliver = [handler = std::move(handler), service](SpeechResult result) {
    handler->handleSpeechResult(std::move(result), service);
  };
  switch (service) {
    case SpeechService::highQuality:
      clients_.elevenLabsTTS.synthesizeSpeech(
          choice.voice, choice.spokenText, language(), static_cast<float>(readPreference(prefs_, keys::voiceStability)),
          static_cast<float>(readPreference(prefs_, keys::voiceSimilarityBoost)), std::move(deliver));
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
