#include "ui/chat/conversation_screen.h"

#include <algorithm>

#include "audio/recognition_locale.h"
#include "platform/text.h"
#include "services/azure_text_to_speech_api.h"
#include "services/elevenlabs_text2speech_api.h"
#include "services/openai_text_to_speech_api.h"
#include "services/speak_reply.h"
#include "settings/preference_field.h"
#include "ui/chat/engine_conversation_effects.h"
#include "ui/chat/speech_filing.h"

namespace velmora::ui::chat {

namespace {

namespace keys = settings::keys;

// Hands one synthesis result, filed into Documents on the client's thread,
// back to the screen.
class SpeechAnswer final : public services::SpeechReplyHandler {
 public:
  SpeechAnswer(const platform::Paths& paths, platform::Log& log, ConversationEffects::Answer answer)
      : paths_(paths), log_(log), answer_(std::move(answer)) {}

  void speechRequestStarting(const services::SpeechChoice&) override {}
  void handleSpeechResult(services::SpeechResult result, services::SpeechService service) override {
    answer_(fileSpeechResult(result, service, paths_, log_));
  }

 private:
  const platform::Paths& paths_;
  platform::Log& log_;
  ConversationEffects::Answer answer_;
};

// The high-quality client's session. Its requests go through the platform's
// HTTP client, so whoever counts the app's work in flight (a WorkTracker)
// counts them as well; every speech request carries its own 60-second
// timeout.
class PlatformSession final : public platform::HttpClient {
 public:
  explicit PlatformSession(platform::HttpClient& client) : client_(client) {}
  void send(platform::HttpRequest request, platform::HttpCompletion completion) override {
    client_.send(std::move(request), std::move(completion));
  }

 private:
  platform::HttpClient& client_;
};

}  // namespace

// The screen's effects with voice and page: speaking, recording, playing,
// and the record of how the message list changed.
class ConversationScreen::Effects final : public EngineConversationEffects {
 public:
  struct Voice {
    services::ReplySpeaker& speaker;
    audio::AudioRecorder& recorder;
    audio::AudioPlayerManager& player;
    audio::SpeechRecognition& recognition;
    ScreenPage& page;
  };

  Effects(const platform::Platform& platform, engine::GenerativeAgent& agent, store::MessageStore& messageStore,
          Voice voice)
      : EngineConversationEffects(platform, agent, messageStore), voice_(voice) {}

  void hapticRequestSent() override { voice_.page.haptic(ScreenPage::Haptic::soft); }
  void hapticVoiceCapture() override { voice_.page.haptic(ScreenPage::Haptic::heavy); }

  void updateAmbience(bool on) override {
    if (!on) return voice_.player.stopBackgroundSound();
    const std::string selected = settings::readPreference(platform().prefs, keys::selectedBackgroundSound);
    const std::string gender = agent().settings().agentGender.get();
    if (selected == "breath") platform().log.line(">>>>> Gender: " + gender);
    const std::string file = audio::ambienceFileName(selected, gender);
    if (!voice_.player.hasSoundFile(file)) return platform().log.line("Sound file not found: " + file);
    voice_.player.playBackgroundSound();
  }

  void requestPermissions(Answer answer) override {
    voice_.page.requestMicrophone();
    checkSpeechRecognition(agent().settings().language.get(), std::move(answer));
  }

  // Speech recognition is authorised when the device has a recogniser for
  // the language.
  void checkSpeechRecognition(settings::Language language, Answer answer) override {
    const auto recognizer = voice_.recognition.recognizerFor(audio::recognitionLocale(language));
    answer(intent::SpeechAuthorizationAnswer{recognizer && recognizer->isAvailable()});
  }

  void startRecording(settings::Language language) override {
    voice_.recorder.currentLanguage = language;
    voice_.recorder.startRecording();
  }

  void stopRecording(settings::Language language, Answer answer) override {
    voice_.recorder.currentLanguage = language;
    voice_.recorder.transcriptionCallback = [answer](const std::string& text) {
      answer(intent::TranscriptReceived{text});
    };
    voice_.recorder.stopRecording();
  }

  void cancelRecording() override { voice_.recorder.cancelRecording(); }
  void stopMessageAudio() override { voice_.player.stopMessageAudio(); }

  bool speakReply(const std::string& text, bool narrator, Answer answer) override {
    auto handler = std::make_shared<SpeechAnswer>(platform().paths, platform().log, std::move(answer));
    return voice_.speaker.speakReply(text, narrator, std::move(handler)).has_value();
  }

  void playMessageAudio(const std::string& fileName) override { voice_.player.playMessageAudio(fileName); }
  void playAudio(const std::string& fileName) override {
    voice_.player.playAudio(platform().paths.documents() / fileName);
  }

  void recordAudioOnNewestReply(const std::string& fileName) override {
    const std::vector<store::Message> messages = messageStore().messages();
    const auto newest = std::find_if(messages.rbegin(), messages.rend(),
                                     [](const store::Message& m) { return m.role == store::MessageRole::assistant; });
    if (newest == messages.rend()) return;
    store::Message message = *newest;
    message.audioFilename = fileName;
    messageStore().updateMessage(message);
    recordSave(messageStore().saveMessages());
    messageChanged(message);
  }

  void saveEdit(const std::string& messageId, const std::string& text) override {
    const std::vector<store::Message> messages = messageStore().messages();
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&](const store::Message& m) { return m.id == messageId; });
    if (found == messages.end()) return;
    store::Message message = *found;
    if (!message.editedContent) message.editedContent.emplace();
    message.editedContent->push_back({message.role, text, platform::text::utcSecondStamp(platform().clock.now())});
    messageStore().updateMessage(message);
    recordSave(messageStore().saveMessagesQuietly());
    messageChanged(message);
  }

  void openFeedback() override { voice_.page.openFeedback(); }

  MessageListChanges takeChanges() { return std::exchange(changes_, {}); }

 private:
  void messageChanged(const store::Message& message) override {
    auto& changed = changes_.changed;
    const auto same = std::find(changed.begin(), changed.end(), message);
    if (same != changed.end()) {
      *same = message;
    } else {
      changed.push_back(message);
    }
  }
  void messagesReplaced() override { changes_ = {true, {}}; }

  Voice voice_;
  MessageListChanges changes_;
};

struct ConversationScreen::Parts {
  explicit Parts(ScreenServices s)
      : services(std::move(s)),
        agent(services.platform, services.modelGatewayURL),
        messageStore(services.platform.prefs, services.platform.log, services.platform.clock),
        elevenLabsTTS(services.speechGatewayURL, services.platform,
                      std::make_unique<PlatformSession>(services.platform.http)),
        azureTTS(services.speechGatewayURL, services.platform),
        openAITTS(services.speechGatewayURL, services.platform),
        speaker(services.platform.prefs, services.platform.log, {elevenLabsTTS, azureTTS, openAITTS}),
        player(services.audioOutput, services.platform.prefs, services.platform.log, services.platform.paths,
               services.soundsDirectory),
        recorder(audio::AudioRecorder::create({services.platform.mainQueue, services.platform.log,
                                               services.platform.paths, services.microphone,
                                               services.recognition})),
        effects(services.platform, agent, messageStore,
                {speaker, *recorder, player, services.recognition, services.page}),
        controller(services.platform.mainQueue, services.platform.log, effects) {}

  ScreenServices services;
  engine::GenerativeAgent agent;
  store::MessageStore messageStore;
  services::ElevenLabsText2SpeechAPI elevenLabsTTS;
  services::AzureTextToSpeechAPI azureTTS;
  services::OpenAITextToSpeechAPI openAITTS;
  services::ReplySpeaker speaker;
  audio::AudioPlayerManager player;
  std::shared_ptr<audio::AudioRecorder> recorder;
  Effects effects;
  ConversationController controller;
  std::vector<platform::ObserverToken> preferenceWatches;
  // Posted reactions to preference changes check it before they run.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

ConversationScreen::ConversationScreen(ScreenServices services) : parts_(std::make_unique<Parts>(std::move(services))) {
  Parts& parts = *parts_;
  // Writers may be on any thread: the reaction is posted to the main queue.
  auto reaction = [&parts](Intent intent, bool onlyWhenShown) {
    return [&parts, weak = std::weak_ptr<bool>(parts.alive), intent, onlyWhenShown](std::string_view) {
      parts.services.platform.mainQueue.post([&parts, weak, intent, onlyWhenShown] {
        if (weak.expired() || (onlyWhenShown && !parts.controller.state().isShown)) return;
        parts.controller.dispatch(intent);
      });
    };
  };
  auto whenShown = [&reaction](Intent intent) { return reaction(std::move(intent), true); };
  auto always = [&reaction](Intent intent) { return reaction(std::move(intent), false); };
  platform::PreferenceStore& prefs = parts.services.platform.prefs;
  parts.preferenceWatches = {
      prefs.observe(keys::mode.name, whenShown(intent::Appeared{})),
      prefs.observe(keys::backgroundPhoto.name, whenShown(intent::Appeared{})),
      prefs.observe(keys::enableBackgroundSound.name, whenShown(intent::AmbienceSettingChanged{})),
      // Shown or not: the record button must be right when the screen shows again.
      prefs.observe(keys::language.name, always(intent::LanguageChanged{})),
  };
}

ConversationScreen::~ConversationScreen() = default;

void ConversationScreen::dispatch(const Intent& intent) { parts_->controller.dispatch(intent); }
const ConversationState& ConversationScreen::state() const { return parts_->controller.state(); }
const platform::Status& ConversationScreen::lastSave() const { return parts_->effects.lastSave(); }
void ConversationScreen::observe(ConversationController::Observer observer) {
  parts_->controller.observe(std::move(observer));
}
ConversationSettings ConversationScreen::settings() { return parts_->effects.settings(); }
engine::GenerativeAgent& ConversationScreen::agent() { return parts_->agent; }
store::MessageStore& ConversationScreen::messageStore() { return parts_->messageStore; }
audio::AudioPlayerManager& ConversationScreen::audioPlayer() { return parts_->player; }
const audio::AudioRecorder& ConversationScreen::recorder() const { return *parts_->recorder; }
MessageListChanges ConversationScreen::takeMessageChanges() { return parts_->effects.takeChanges(); }

}  // namespace velmora::ui::chat
