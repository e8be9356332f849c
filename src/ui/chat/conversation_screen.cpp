/*
 * Joins the conversation controller to the message store, the speech services, the recorder, the
 * player and the page, and lets the page drive it through named intents with JSON arguments.
 * `handle` finds the route of an intent, which checks the arguments and in most cases dispatches
 * to the controller; the effects that follow come back through Effects, which calls the device or
 * service concerned. Watched preferences enter as intents too, posted to the main queue. Observers
 * hear only that something changed and then read the snapshot and the message changes. All of it
 * shares one Parts object, whose member order fixes construction and destruction.
 */
#include "ui/chat/conversation_screen.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "audio/recognition_locale.h"
#include "platform/text.h"
#include "services/azure_text_to_speech_api.h"
#include "services/elevenlabs_text2speech_api.h"
#include "services/openai_text_to_speech_api.h"
#include "services/speak_reply.h"
#include "settings/preference_field.h"
#include "ui/chat/conversation_snapshot.h"
#include "ui/chat/conversation_view.h"
#include "ui/chat/engine_conversation_effects.h"
#include "ui/chat/speech_filing.h"
#include "ui/input/intent_args.h"

namespace velmora::ui::chat {

namespace {

namespace keys = settings::keys;
namespace args = input::args;
using nlohmann::json;

// A press of the record button released sooner than this was a tap: the
// recording it started runs until the next press. Half a second is the
// platforms' usual boundary between a tap and a long press.
constexpr std::chrono::milliseconds kTapLimit{500};

// The domain of a refusal the page shows as it stands; any other refusal of
// an intent is about its arguments and names the intent.
constexpr std::string_view kPageRefusal = "conversation";

// A dispatch reports nothing back, so the status is okay even when `update` ignores the intent.
platform::Status dispatched(ConversationScreen& screen, const Intent& intent) {
  screen.dispatch(intent);
  return platform::okStatus();
}

// Makes a route for an intent without fields. The arguments are ignored, not refused, and each
// instance has the signature Route::run needs.
template <typename Plain>
platform::Status plain(ConversationScreen& screen, const json&) {
  return dispatched(screen, Plain{});
}

// Hands one synthesis result, filed into Documents on the client's thread,
// back to the screen.
class SpeechAnswer final : public services::SpeechReplyHandler {
 public:
  // The paths and the log are kept by reference and must outlive the speech request; the answer is
  // owned.
  SpeechAnswer(const platform::Paths& paths, platform::Log& log, ConversationEffects::Answer answer)
      : paths_(paths), log_(log), answer_(std::move(answer)) {}

  // Nothing to do here: the screen learns of the start from the return value of speakReply.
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
  // The speech client takes ownership of its session, while the platform's HTTP client is shared.
  // This wrapper can be owned and destroyed without touching the client behind it.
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
  // References to the parts the effects work with. Those held by Parts are declared there before
  // the effects, so they are destroyed after them.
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

  // The sound is chosen from the stored preference and the character's gender each time the
  // ambience is switched on, so a changed choice is picked up on the next call.
  void updateAmbience(bool on) override {
    if (!on) return voice_.player.stopBackgroundSound();
    const std::string selected = settings::readPreference(platform().prefs, keys::selectedBackgroundSound);
    const std::string gender = agent().settings().agentGender.get();
    if (selected == "breath") platform().log.line(">>>>> Gender: " + gender);
    const std::string file = audio::ambienceFileName(selected, gender);
    // A missing file is logged and the player is left as it is: nothing is started, and nothing
    // already playing is stopped.
    if (!voice_.player.hasSoundFile(file)) return platform().log.line("Sound file not found: " + file);
    voice_.player.playBackgroundSound();
  }

  // The two answers come by different ways. The page asks for the microphone and sends the result
  // later as the "conversation.microphoneAnswer" intent, so `answer` carries only the speech
  // recognition result.
  void requestPermissions(Answer answer) override {
    voice_.page.requestMicrophone();
    checkSpeechRecognition(agent().settings().language.get(), std::move(answer));
  }

  // Speech recognition is authorised when the device has a recogniser for
  // the language.
  void checkSpeechRecognition(settings::Language language, Answer answer) override {
    // No recogniser for the language counts as not authorised, the same as one that is
    // unavailable.
    const auto recognizer = voice_.recognition.recognizerFor(audio::recognitionLocale(language));
    answer(intent::SpeechAuthorizationAnswer{recognizer && recognizer->isAvailable()});
  }

  void startRecording(settings::Language language) override {
    voice_.recorder.currentLanguage = language;
    voice_.recorder.startRecording();
  }

  // The callback is set before the recording is stopped, so that it is in place when the
  // transcript arrives. It replaces the one from an earlier recording, and its answer posts to the
  // main queue, whichever thread it is called on.
  void stopRecording(settings::Language language, Answer answer) override {
    voice_.recorder.currentLanguage = language;
    voice_.recorder.transcriptionCallback = [answer](const std::string& text) {
      answer(intent::TranscriptReceived{text});
    };
    voice_.recorder.stopRecording();
  }

  void cancelRecording() override { voice_.recorder.cancelRecording(); }
  void stopMessageAudio() override { voice_.player.stopMessageAudio(); }

  // The speaker returns a value when a request has started and none when it declined the text. The
  // controller turns that into SpeechStarted or SpeechDeclined, while the handler delivers the
  // later result.
  bool speakReply(const std::string& text, bool narrator, Answer answer) override {
    auto handler = std::make_shared<SpeechAnswer>(platform().paths, platform().log, std::move(answer));
    return voice_.speaker.speakReply(text, narrator, std::move(handler)).has_value();
  }

  void playMessageAudio(const std::string& fileName) override { voice_.player.playMessageAudio(fileName); }
  // This player call takes a full path, so the Documents folder is added here; playMessageAudio is
  // given the bare file name.
  void playAudio(const std::string& fileName) override {
    voice_.player.playAudio(platform().paths.documents() / fileName);
  }

  // Searches from the end and passes over user messages. In a list of reply A, reply B, user
  // message C, the file is recorded on B. Without any assistant message nothing is changed or
  // saved.
  void recordAudioOnNewestReply(const std::string& fileName) override {
    const std::vector<store::Message> messages = messageStore().messages();
    const auto newest = std::find_if(messages.rbegin(), messages.rend(),
                                     [](const store::Message& m) { return m.role == store::MessageRole::assistant; });
    if (newest == messages.rend()) return;
    // `messages` is a copy of the store's list, so the change counts only once updateMessage has
    // handed it back.
    store::Message message = *newest;
    message.audioFilename = fileName;
    messageStore().updateMessage(message);
    recordSave(messageStore().saveMessages());
    messageChanged(message);
  }

  // An edit is appended as a further version with its role and time, and the message's earlier
  // versions stay. An id that is no longer in the list is ignored.
  void saveEdit(const std::string& messageId, const std::string& text) override {
    const std::vector<store::Message> messages = messageStore().messages();
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&](const store::Message& m) { return m.id == messageId; });
    if (found == messages.end()) return;
    store::Message message = *found;
    // The list of versions is absent until the first edit, so it has to be created before
    // push_back can use it.
    if (!message.editedContent) message.editedContent.emplace();
    message.editedContent->push_back({message.role, text, platform::text::utcSecondStamp(platform().clock.now())});
    messageStore().updateMessage(message);
    recordSave(messageStore().saveMessagesQuietly());
    messageChanged(message);
  }

  void openFeedback() override { voice_.page.openFeedback(); }

  // Hands over the gathered changes and starts again from none, so each change goes to one caller
  // only.
  MessageListChanges takeChanges() { return std::exchange(changes_, {}); }
  // Single changes gathered so far are dropped, since they belong to the list that was replaced.
  // Changes made after this are gathered beside the flag.
  void messagesReplaced() override { changes_ = {true, {}}; }

 private:
  // Keeps one entry for messages that compare equal, so a message changed twice between two takes
  // is reported once, with its latest content and in its first place.
  void messageChanged(const store::Message& message) override {
    auto& changed = changes_.changed;
    const auto same = std::find(changed.begin(), changed.end(), message);
    if (same != changed.end()) {
      *same = message;
    } else {
      changed.push_back(message);
    }
  }

  Voice voice_;
  MessageListChanges changes_;
};

// Owns all that the screen is built from. The constructor moves its argument into `services`
// first, and the members after it are initialised from that member, not from the emptied argument.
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

  // Members are built in the order declared here, whatever the initialiser list says, and
  // destroyed in reverse. A member must therefore stand after those it refers to: the effects
  // after the speaker, recorder and player, and the controller after the effects. The watches come
  // later still, so they are gone before the controller is.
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
  std::vector<platform::ObservationToken> liveWatches;
  std::vector<std::function<void()>> observers;
  // When the record button's press started the running recording.
  std::optional<platform::TimePoint> recordPressedAt;
  // Posted reactions to preference changes check it before they run.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// A change of mode or background photo is handled as a new appearance, but only while the screen
// is shown; a hidden screen gets its Appeared when it is shown again.
ConversationScreen::ConversationScreen(ScreenServices services) : parts_(std::make_unique<Parts>(std::move(services))) {
  Parts& parts = *parts_;
  // Writers may be on any thread: the reaction is posted to the main queue.
  auto reaction = [&parts](Intent intent, bool onlyWhenShown) {
    // The callback holds `alive` weakly, so a reaction waiting in the queue does not keep the flag
    // set after the screen is gone.
    return [&parts, weak = std::weak_ptr<bool>(parts.alive), intent, onlyWhenShown](std::string_view) {
      parts.services.platform.mainQueue.post([&parts, weak, intent, onlyWhenShown] {
        // The expiry test has to come first: once the screen is destroyed `parts` refers to
        // nothing, and the short circuit keeps it from being read. `isShown` is looked at when the
        // reaction runs, not when the preference was written.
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

// Defined here because destroying the unique_ptr needs the complete Parts type.
ConversationScreen::~ConversationScreen() = default;

// One intent of the page: its arguments are read in full before anything
// is done, so a refused one changes nothing.
struct ConversationScreen::Route {
  std::string_view name;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the screen
  // as an argument.
  platform::Status (*run)(ConversationScreen& screen, const json& arguments);
  // Marks the intents that may start a recording, so that a caller can ask by name before the
  // intent is handled.
  bool beginsCapture = false;
};

const ConversationScreen::Route* ConversationScreen::findRoute(std::string_view intentName) {
  using Screen = ConversationScreen;
  using platform::Status;
  // The table is built once, on first use. Names are compared whole, and an unknown one gives a
  // null pointer that callers must test.
  static const Route kRoutes[] = {
      {"conversation.appeared", plain<intent::Appeared>},
      {"conversation.disappeared", plain<intent::Disappeared>},
      {"conversation.inputEdited",
       [](Screen& s, const json& a) -> Status {
         auto text = args::text(a, "text", args::kAnyLength);
         if (!text) return text.error();
         return dispatched(s, intent::InputEdited{std::move(text).value()});
       }},
      {"conversation.sendTypedMessage",
       [](Screen& s, const json& a) -> Status {
         auto text = args::optionalText(a, "text", args::kAnyLength);
         if (!text) return text.error();
         // A text too long to send stays in the field; the page that sent
         // it hears why.
         const auto refusal = typedMessageRefusal(text.value().value_or(s.state().inputText));
         // The refusal is worked out before this line because the text is moved away here and the
         // dispatch may change `inputText`. The intent is dispatched even when refused, so that
         // `update` can keep the text in the field.
         s.dispatch(intent::SendTyped{std::move(text).value()});
         if (refusal) return platform::Error{-1, std::string(kPageRefusal), *refusal};
         return platform::okStatus();
       }},
      {"conversation.beginVoiceCapture", plain<intent::BeginVoiceCapture>, true},
      {"conversation.endVoiceCapture", plain<intent::EndVoiceCapture>},
      {"conversation.recordPressed",
       [](Screen& s, const json&) {
         s.pressRecordButton();
         return platform::okStatus();
       },
       true},
      {"conversation.recordReleased",
       [](Screen& s, const json&) {
         s.releaseRecordButton();
         return platform::okStatus();
       }},
      // The page lost its connection during a capture and reconnected: the
      // recording it was sending is thrown away.
      {"conversation.discardVoiceCapture",
       plain<intent::RecordingRefused>},
      {"conversation.dismissReview", plain<intent::DismissReviewPrompt>},
      {"conversation.followReview", plain<intent::FollowReviewPrompt>},
      {"conversation.retryTurn", plain<intent::RetryTurn>},
      {"conversation.setMode",
       [](Screen& s, const json& a) -> Status {
         auto mode = args::mode(a, "mode");
         if (!mode) return mode.error();
         return dispatched(s, intent::SetMode{mode.value()});
       }},
      {"conversation.microphoneAnswer",
       [](Screen& s, const json& a) -> Status {
         auto granted = args::flag(a, "granted");
         if (!granted) return granted.error();
         // The page hears the answer before the dispatch, so it already knows it when the new
         // state's effects and observers run.
         s.parts_->services.page.microphoneAnswered(granted.value());
         return dispatched(s, intent::MicrophoneAnswer{granted.value()});
       }},
      {"conversation.replayMessage",
       [](Screen& s, const json& a) -> Status {
         auto id = args::text(a, "id", args::kAnyLength);
         if (!id) return id.error();
         // The page names a message by id only; the content comes from the store as it is now. An
         // id from a list replaced meanwhile is refused.
         auto message = s.messageWithId(id.value());
         if (!message) return message.error();
         return dispatched(s, intent::ReplayMessage{std::move(message).value()});
       }},
      {"conversation.saveEdit",
       [](Screen& s, const json& a) -> Status {
         auto id = args::text(a, "id", args::kAnyLength);
         if (!id) return id.error();
         auto text = args::text(a, "text", args::kAnyLength);
         if (!text) return text.error();
         auto message = s.messageWithId(id.value());
         if (!message) return message.error();
         return dispatched(s, intent::SaveEdit{std::move(message).value(), std::move(text).value()});
       }},
      {"conversation.audioFinished",
       [](Screen& s, const json& a) -> Status {
         auto player = args::count(a, "id", "a player number");
         if (!player) return player.error();
         auto ok = args::flag(a, "ok");
         if (!ok) return ok.error();
         // Playback reports go straight to the player, which knows the number; no intent is
         // dispatched for them.
         s.parts_->player.audioPlayerDidFinishPlaying(player.value(), ok.value());
         return platform::okStatus();
       }},
      {"conversation.audioDecodeError",
       [](Screen& s, const json& a) -> Status {
         auto player = args::count(a, "id", "a player number");
         if (!player) return player.error();
         auto message = args::optionalText(a, "message", args::kAnyLength);
         if (!message) return message.error();
         s.parts_->player.audioPlayerDecodeErrorDidOccur(player.value(), message.value());
         return platform::okStatus();
       }},
  };
  for (const Route& route : kRoutes) {
    if (route.name == intentName) return &route;
  }
  return nullptr;
}

// Looks at the prefix only. A misspelt "conversation.foo" is thus claimed here and then refused by
// `handle` as unknown.
bool ConversationScreen::handles(std::string_view intentName) { return intentName.starts_with("conversation."); }

bool ConversationScreen::beginsCapture(std::string_view intentName) {
  const Route* route = findRoute(intentName);
  return route != nullptr && route->beginsCapture;
}

platform::Status ConversationScreen::handle(std::string_view intentName, const json& arguments) {
  const Route* route = findRoute(intentName);
  if (route == nullptr) return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
  auto handled = route->run(*this, arguments);
  // A refusal about arguments is rewritten to name the intent. One in the page's own domain, such
  // as a message too long to send, passes unchanged because the user reads it.
  if (!handled && handled.error().domain != kPageRefusal) return args::refusedIntent(intentName, handled.error());
  return handled;
}

// A start time is kept only if this press really started a recording. Pressed at 0 and released at
// 300 ms, the recording runs on until the next press; released at 700 ms, it stops on release.
// Exactly 500 ms counts as a hold.
void ConversationScreen::pressRecordButton() {
  Parts& parts = *parts_;
  const bool wasRecording = parts.controller.state().isRecording;
  parts.controller.dispatch(intent::ToggleRecording{});
  // Clears the time of an earlier press, so the release after a stopping press finds none and does
  // not toggle again.
  parts.recordPressedAt.reset();
  if (!wasRecording && parts.controller.state().isRecording) {
    parts.recordPressedAt = parts.services.platform.clock.now();
  }
}

// Unless the recording has ended meanwhile (at its time limit).
void ConversationScreen::releaseRecordButton() {
  Parts& parts = *parts_;
  // The time is taken out, so a second release without a new press does nothing.
  const auto pressedAt = std::exchange(parts.recordPressedAt, std::nullopt);
  // If the recording has already ended, a toggle here would start a new one instead of stopping
  // it.
  if (!pressedAt || !parts.controller.state().isRecording) return;
  if (parts.services.platform.clock.now() - *pressedAt >= kTapLimit) {
    parts.controller.dispatch(intent::ToggleRecording{});
  }
}

// Gives a copy, so the caller's message stays valid however the list changes afterwards.
platform::Result<store::Message> ConversationScreen::messageWithId(const std::string& id) const {
  const std::vector<store::Message> messages = parts_->messageStore.messages();
  const auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const store::Message& message) { return message.id == id; });
  if (found == messages.end()) return platform::Error::own("no message has the id \"" + id + "\"");
  return *found;
}

json ConversationScreen::snapshot() {
  Parts& parts = *parts_;
  // The settings are read once, so the mode and name shown agree with the view worked out from
  // them below.
  const ConversationSettings settings = parts.effects.settings();
  platform::PreferenceStore& prefs = parts.services.platform.prefs;
  ConversationSnapshot snapshot;
  snapshot.state = parts.controller.state();
  snapshot.mode = settings.mode;
  snapshot.agentName = settings.agentName;
  snapshot.agentPicture = parts.services.page.pictureUrl(settings.agentName);
  snapshot.backgroundPhoto = settings::readPreference(prefs, keys::backgroundPhoto);
  snapshot.view = viewOf(snapshot.state, {settings.mode, snapshot.backgroundPhoto, settings.longResponseMode,
                                          snapshot.agentPicture.has_value()});
  // The status, the mood and the recorder's values are not part of the controller's state, which
  // is why `observe` watches them separately.
  snapshot.statusText = parts.agent.statusText.get();
  snapshot.currentMood = parts.agent.currentMood.get();
  snapshot.invalidRecording = parts.recorder->invalidRecording().get();
  snapshot.recordingProgress = parts.recorder->recordingProgress().get();
  snapshot.isHapticsOn = settings::readPreference(prefs, keys::isHapticsOn);
  // Filled only when the last save failed; otherwise the field stays at its default.
  if (const platform::Status& saved = parts.effects.lastSave(); !saved) snapshot.saveError = saved.error().description;
  return snapshotJson(snapshot);
}

void ConversationScreen::observe(std::function<void()> changed) {
  Parts& parts = *parts_;
  // The first observer sets up one subscription to the controller and one to each live value, and
  // these call everybody in the list. Later observers are only appended; subscribing again would
  // call each of them several times per change.
  if (parts.observers.empty()) {
    parts.controller.observe([&parts](const ConversationState&) {
      for (const auto& observer : parts.observers) observer();
    });
    auto live = [&parts](const auto&) {
      for (const auto& observer : parts.observers) observer();
    };
    parts.liveWatches = {
        parts.agent.statusText.observe(live),           parts.agent.currentMood.observe(live),
        parts.recorder->isRecording().observe(live),    parts.recorder->invalidRecording().observe(live),
        parts.recorder->recordingProgress().observe(live),
    };
  }
  parts.observers.push_back(std::move(changed));
}

// Marks the whole list as replaced but dispatches nothing, so a turn under way is not cut off from
// the list.
void ConversationScreen::loadMessages() {
  parts_->messageStore.loadMessages();
  parts_->effects.messagesReplaced();
}

// Besides emptying the list, this tells the controller, so that a reply still on its way is not
// added to the empty conversation.
void ConversationScreen::clearMessages() {
  parts_->messageStore.setMessages({});
  parts_->controller.dispatch(intent::ConversationReplaced{});
  parts_->effects.messagesReplaced();
}

void ConversationScreen::reloadMessages() {
  // A name without a stored conversation starts empty.
  parts_->messageStore.setMessages({});
  loadMessages();
  // Dispatched after loading, so observers called by it already find the new conversation's
  // messages.
  parts_->controller.dispatch(intent::ConversationReplaced{});
}

std::vector<store::Message> ConversationScreen::messages() const { return parts_->messageStore.messages(); }
// Reading clears the record: a second call straight afterwards reports no changes.
MessageListChanges ConversationScreen::takeMessageChanges() { return parts_->effects.takeChanges(); }

void ConversationScreen::dispatch(const Intent& intent) { parts_->controller.dispatch(intent); }
const ConversationState& ConversationScreen::state() const { return parts_->controller.state(); }
engine::GenerativeAgent& ConversationScreen::agent() { return parts_->agent; }
const audio::AudioRecorder& ConversationScreen::recorder() const { return *parts_->recorder; }

// Audio the page could not fetch ends the same way as audio it could not decode, with `reason` as
// the message.
void ConversationScreen::audioUnreachable(audio::PlayerId player, const std::string& reason) {
  parts_->player.audioPlayerDecodeErrorDidOccur(player, reason);
}

}  // namespace velmora::ui::chat
