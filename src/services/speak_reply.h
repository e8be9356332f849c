// ReplySpeaker: has a reply spoken. speakReply declines long replies and
// replies in long-response mode, turns the reply into the text to speak,
// chooses the service and the voice from the preferences, and starts the
// request on one of the three speech clients. The client's result goes to
// the caller's SpeechReplyHandler together with the service that made it.
//
// Preferences read: "longResponseMode", "useHighQualitySpeech", "allowNSFW",
// "language", "agentGender", "agentName", "mode", "voiceID",
// "customeinputVoiceId", "voiceStability", "voiceSimilarityBoost".
// Preferences written: "voiceID" (default or reserved voice) and
// "thefirstVoice" (false once the high-quality service is used).
//
// Threads: speakReply runs on the MainQueue. handleSpeechResult runs on the
// thread the chosen client completes on (the HTTP thread for the
// high-quality service), so the handler moves to the MainQueue before it
// touches screen state. The clients and the store must outlive the speaker.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/preference_store.h"
#include "services/azure_text_to_speech_api.h"
#include "services/elevenlabs_text2speech_api.h"
#include "services/openai_text_to_speech_api.h"
#include "services/speech_request.h"

namespace velmora::services {

enum class SpeechService { highQuality, neural, openAI };

// The console name of a service: "Eleven Labs", "Azure TTS", "OpenAI TTS".
std::string_view speechServiceName(SpeechService service);

// Replies longer than this many user-perceived characters are not spoken.
inline constexpr std::size_t kMaxSpokenReplyCharacters = 500;

struct SpeechClients {
  ElevenLabsText2SpeechAPI& elevenLabsTTS;
  AzureTextToSpeechAPI& azureTTS;
  OpenAITextToSpeechAPI& openAITTS;
};

// What speakReply sent.
struct SpeechChoice {
  SpeechService service = SpeechService::highQuality;
  std::string voice;       // voice identifier, neural voice name, or "nova"/"echo"
  std::string model;       // "tts-1" or "tts-1-hd" for the general service; empty otherwise
  std::string spokenText;  // the request's body
};

class SpeechReplyHandler {
 public:
  virtual ~SpeechReplyHandler() = default;
  // The screen is now speaking (its isAPICallInProgress); called on
  // speakReply's thread just before the request starts.
  virtual void speechRequestStarting(const SpeechChoice& choice) = 0;
  // The synthesis result; exactly once per started request.
  virtual void handleSpeechResult(SpeechResult result, SpeechService service) = 0;
};

class ReplySpeaker {
 public:
  ReplySpeaker(platform::PreferenceStore& prefs, platform::Log& log, SpeechClients clients);

  // Starts the request for `text` and returns what it chose, or returns
  // nullopt without starting anything when the reply is declined. `narrator`
  // marks a narration message: the neural and general services then use the
  // voice of the other gender. The handler is kept until the result.
  std::optional<SpeechChoice> speakReply(std::string_view text, bool narrator,
                                         std::shared_ptr<SpeechReplyHandler> handler);

 private:
  bool declines(std::string_view text) const;
  std::string spokenTextOf(std::string_view text) const;
  SpeechService chooseService();
  std::string highQualityVoice();
  SpeechChoice neuralChoice(bool narrator) const;
  SpeechChoice openAIChoice(bool narrator) const;
  std::string language() const;
  // Writes a preference; a failed write is a console line.
  void store(std::string_view key, platform::PrefValue value);
  void start(const SpeechChoice& choice, std::shared_ptr<SpeechReplyHandler> handler);

  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  SpeechClients clients_;
};

}  // namespace velmora::services
