// The whole conversation screen on the manual queue: the real engine and
// speech clients against the embedded offline gateway, a recording audio
// output, a scripted recogniser and a page that records what it was asked.
#include "ui/chat/conversation_screen.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "audio/audio_fixtures.h"
#include "audio/recording_audio_output.h"
#include "audio/scripted_recognition.h"
#include "engine/recall_log.h"
#include "engine/work_tracker.h"
#include "gateway/embedded_gateway.h"
#include "platform/text.h"
#include "support/test_platform.h"
#include "ui/chat/conversation_view.h"

namespace velmora::ui::chat {
namespace {

using namespace std::chrono_literals;
using store::MessageRole;

// Stands in for the browser page and keeps its requests in order. It never answers the microphone
// request by itself, so a test decides when permission arrives by dispatching MicrophoneAnswer.
class RecordingPage final : public ScreenPage {
 public:
  void requestMicrophone() override { requests.push_back("microphone"); }
  // Every style other than heavy is recorded as "soft".
  void haptic(Haptic style) override { requests.push_back(style == Haptic::heavy ? "heavy" : "soft"); }
  void microphoneAnswered(bool) override {}
  void openFeedback() override { requests.push_back("feedback"); }
  std::optional<std::string> pictureUrl(std::string_view) override { return std::nullopt; }
  std::vector<std::string> requests;
};

// Builds a real screen around fakes for the page, audio output, microphone and recogniser. post
// and handle run only what is due now, so timers stay pending and a test can look at the state in
// between. dispatch also waits for all the work the intent started, including replies from the
// gateway's side. Use post when a test needs to step the queue's virtual time itself.
class ConversationScreenTest : public ::testing::Test {
 protected:
  ConversationScreenTest() {
    // The zone is pinned so that results which depend on local time do not change with the machine
    // running the test.
    platform::text::setLocalTimeZone("UTC");
    std::filesystem::create_directories(sounds_);
    // The ambience test needs this file to exist under exactly this name; its content is never
    // decoded here.
    std::ofstream(sounds_ / "female-breath.mp3") << "loop";
  }
  // Work still in flight may refer to the screen and the fakes, so it has to finish before any
  // member is destroyed.
  ~ConversationScreenTest() override { settle(); }

  ConversationScreen& screen() {
    // The screen is built on first use, so preferences written earlier are already there when it
    // starts. A test that replaces gateway_ must do so before the first call, because the
    // addresses are read here.
    if (!screen_) {
      screen_ = std::make_unique<ConversationScreen>(ScreenServices{
          platform_, gateway_->modelUrl(), gateway_->speechUrl(), output_, microphone_, recognition_, sounds_, page_});
    }
    return *screen_;
  }

  void setPreference(const std::string& key, platform::PrefValue value) {
    ASSERT_TRUE(prefs_->setValue(key, std::move(value)).ok());
  }

  // Runs `intent` on the main queue, then everything it started.
  void dispatch(Intent intent) {
    post(std::move(intent));
    settle();
  }

  // The voice presentation, with a microphone the page allowed.
  void showVoiceWithMicrophone() {
    setPreference("mode", std::string("chat"));
    // Without this, appearing would start an opening turn, and the voice tests would find an extra
    // message.
    setPreference("velmoraAlwaysSpeakFirst", false);
    dispatch(intent::Appeared{});
    // The format announced here, 16-bit mono at 16,000 samples a second, has to match the tone
    // that the held speech test delivers.
    microphone_.connect(audio::AudioInputFormat::pcm(audio::AudioInputFormat::Encoding::pcmS16le, 16'000, 1));
    dispatch(intent::MicrophoneAnswer{true});
  }

  // Handles the page's intent on the main queue, with what is due at once.
  platform::Status handle(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    // The task writes to this local by reference. That is sound because runPending executes it
    // before the function returns.
    platform::Status handled = platform::okStatus();
    platform_.mainQueue.post([&] { handled = screen().handle(name, args); });
    queue_.runPending();
    return handled;
  }

  // Runs `intent` on the main queue and what is due at once; what waits on
  // a timer stays pending.
  void post(Intent intent) {
    // The intent is moved into the task, so it does not depend on the caller's argument.
    platform_.mainQueue.post([this, intent = std::move(intent)] { screen().dispatch(intent); });
    queue_.runPending();
  }

  void settle() {
    // The limit uses the real clock, not the manual one, because the gateway and the clients work
    // on real threads. A hang then becomes a failed assertion after 60 seconds.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (tracker_.outstanding() > 0 && std::chrono::steady_clock::now() < giveUp) {
      queue_.runPending();
      // Waits briefly for a task from another thread instead of spinning; the loop then runs it on
      // this thread.
      queue_.waitForTask(10ms);
    }
    ASSERT_EQ(tracker_.outstanding(), 0u);
  }

  std::vector<store::Message> storedMessages() {
    // A new store over the same preferences reads what was actually saved, not what the screen
    // holds in memory.
    store::MessageStore store(*prefs_, log_, clock_);
    store.loadMessages();
    return store.messages();
  }

  bool hasCommand(const std::string& command) const {
    return std::find(output_.commands.begin(), output_.commands.end(), command) != output_.commands.end();
  }

  // Members are destroyed in reverse order, so base_ outlives everything built on it. The
  // references below are short names for its parts. The start time of 13:45:12 is what the edit
  // test's expected timestamp is derived from.
  velmora::testing::TestPlatform base_{
      {.start = std::chrono::sys_days{std::chrono::May / 1 / 2024} + 13h + 45min + 12s, .seed = 3}};
  std::unique_ptr<platform::PreferenceStore>& prefs_ = base_.prefs;
  platform::Paths& paths_ = base_.paths;
  std::filesystem::path sounds_ = base_.dir.path() / "sounds";
  platform::ManualClock& clock_ = base_.clock;
  platform::ManualQueue& queue_ = base_.queue;
  platform::CapturingLog& log_ = base_.log;
  std::unique_ptr<gateway::EmbeddedGateway> gateway_ = gateway::EmbeddedGateway::start({}).value();
  // Wraps the base platform and counts outstanding work. The screen must be given platform_ and
  // not base_.platform(), or settle would return before the screen's work is done.
  engine::WorkTracker tracker_{base_.platform()};
  platform::Platform platform_ = tracker_.platform();
  audio::RecordingAudioOutput output_;
  audio::LiveAudioSource microphone_;
  audio::ScriptedRecognition recognition_;
  RecordingPage page_;
  // Declared last so that it is destroyed first, while the platform, output, microphone and page
  // it was given still exist.
  std::unique_ptr<ConversationScreen> screen_;
};

TEST_F(ConversationScreenTest, ASpokenReplyIsCopiedRecordedOnTheReplyAndPlayed) {
  setPreference("mode", std::string("chat"));
  dispatch(intent::Appeared{});

  const auto messages = storedMessages();
  // The user has typed nothing: the single message is the opening that the character speaks on
  // appearing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, MessageRole::assistant);
  ASSERT_TRUE(messages[0].audioFilename);
  const std::string file = *messages[0].audioFilename;
  EXPECT_TRUE(file.ends_with(".mp3"));
  EXPECT_TRUE(std::filesystem::exists(paths_.documents() / file));
  EXPECT_TRUE(hasCommand("load message 1 " + file));
  EXPECT_TRUE(hasCommand("play message 1"));
  EXPECT_TRUE(log_.contains("File copied to: " + (paths_.documents() / file).string()));

  const ConversationState& state = screen().state();
  EXPECT_FALSE(state.showTypingIndicator);
  EXPECT_FALSE(state.isAPICallInProgress);
  EXPECT_TRUE(state.latestResponse.ends_with("\n \u2014\u2014 Velmora"));
  // The first appearance in the voice presentation asked for both permissions.
  EXPECT_EQ(page_.requests, (std::vector<std::string>{"microphone", "soft"}));
  EXPECT_TRUE(state.hasSpeechPermission);
  EXPECT_FALSE(state.hasMicrophonePermission) << "the page has not answered yet";

  const MessageListChanges changes = screen().takeMessageChanges();
  EXPECT_TRUE(changes.replaced);
  ASSERT_EQ(changes.changed.size(), 1u) << "added, then given its audio: one change";
  EXPECT_EQ(changes.changed[0].audioFilename, file);
  // Taking the changes also clears them, so a second call without new activity returns nothing.
  EXPECT_TRUE(screen().takeMessageChanges().changed.empty());
}

// Each reply is stored under the id its recall was recorded with, so the
// page finds what a bubble's prompt remembered by the bubble's id.
TEST_F(ConversationScreenTest, EachReplyIsStoredUnderTheIdOfWhatItsPromptRecalled) {
  // With the opening turned off, the two typed lines below give exactly two replies to compare.
  setPreference("velmoraAlwaysSpeakFirst", false);
  dispatch(intent::Appeared{});
  for (const std::string typed : {"I adopted a cat", "She likes the window"}) {
    dispatch(intent::InputEdited{typed});
    dispatch(intent::SendTyped{});
  }
  const auto messages = storedMessages();
  std::vector<std::string> replies;
  for (const store::Message& message : messages) {
    if (message.role == MessageRole::assistant) replies.push_back(message.id);
  }
  ASSERT_EQ(replies.size(), 2u);
  // Distinct ids matter because recalls are looked up by id; a shared one would make both bubbles
  // show the same recall.
  EXPECT_NE(replies[0], replies[1]);
  const std::string recalls = screen().agent().settings().recallsKey();
  for (const std::string& id : replies) {
    const auto recall = engine::findRecall(*prefs_, recalls, id);
    ASSERT_TRUE(recall) << id;
    EXPECT_EQ(recall->replyId, id);
  }
}

TEST_F(ConversationScreenTest, TheTextPresentationNeitherSpeaksNorAsksForPermissionsUntilTheVoiceOneAppears) {
  dispatch(intent::Appeared{});
  dispatch(intent::InputEdited{"/waves"});
  dispatch(intent::SendTyped{});
  const auto messages = storedMessages();
  // The three messages are the opening, the action and its reply, which is why the action is at
  // index 1.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].role, MessageRole::system);
  EXPECT_EQ(messages[1].content, "waves");
  for (const auto& message : messages) EXPECT_FALSE(message.audioFilename) << message.content;
  // Only the audio session was set up: no message was loaded or played.
  EXPECT_TRUE(output_.commands == std::vector<std::string>{"session mix"});
  EXPECT_EQ(std::count(page_.requests.begin(), page_.requests.end(), "microphone"), 0);
  // Three messages are stored but the count is 2, so it does not simply follow the size of the
  // stored list.
  EXPECT_EQ(screen().state().todayTotalChatCount, 2);

  // Switching to the voice presentation rebuilds the screen, which asks for
  // the microphone then, once: the screen lives as long as the server, and
  // its record button would otherwise stay disabled all that time.
  dispatch(intent::SetMode{settings::Mode::chat});
  EXPECT_EQ(prefs_->textValue("mode", ""), "chat");
  EXPECT_EQ(std::count(page_.requests.begin(), page_.requests.end(), "microphone"), 1);
  dispatch(intent::MicrophoneAnswer{true});
  EXPECT_TRUE(screen().state().hasMicrophonePermission);
  EXPECT_TRUE(screen().state().isShown);
  // Leaving the voice presentation and returning must not ask the page again once it has answered.
  dispatch(intent::SetMode{settings::Mode::chathistory});
  dispatch(intent::SetMode{settings::Mode::chat});
  EXPECT_EQ(std::count(page_.requests.begin(), page_.requests.end(), "microphone"), 1);
}

TEST_F(ConversationScreenTest, TheRecordButtonFollowsTheLanguageAwayFromRecognitionAndBack) {
  // The recogniser reports German as unavailable, so switching the language takes recognition away
  // without touching the microphone.
  recognition_.missing = {"de-DE"};
  showVoiceWithMicrophone();
  ASSERT_TRUE(screen().state().hasMicrophonePermission);

  // Changed on the settings screens, while the conversation is not shown.
  dispatch(intent::Disappeared{});
  setPreference("language", std::string("German"));
  settle();
  // The microphone is still allowed by the page, but both flags drop because there is no
  // recogniser for the language. The view then explains the disabled button with that reason.
  EXPECT_FALSE(screen().state().hasMicrophonePermission);
  EXPECT_FALSE(screen().state().hasSpeechPermission);
  EXPECT_EQ(viewOf(screen().state(), {settings::Mode::chat}).recordButtonNote,
            ConversationView::RecordButtonNote::noSpeechRecognition);

  setPreference("language", std::string("English"));
  settle();
  dispatch(intent::Appeared{});
  EXPECT_TRUE(screen().state().hasMicrophonePermission) << "no restart, no new microphone prompt";
  EXPECT_EQ(std::count(page_.requests.begin(), page_.requests.end(), "microphone"), 1);
  // Starting a recording shows that the button works again, and not only that the flags came back.
  post(intent::ToggleRecording{});
  EXPECT_TRUE(screen().state().isRecording);
  EXPECT_TRUE(screen().recorder().isRecording().get());
  // Ends the recording without a transcript, so that no turn is left running when the test
  // finishes.
  post(intent::RecordingRefused{});
  queue_.advance(200ms);  // the cancelled recording's last timer tick
}

TEST_F(ConversationScreenTest, AmbienceIsOffUntilSwitchedOnAndFollowsTheSwitch) {
  setPreference("velmoraAlwaysSpeakFirst", false);
  dispatch(intent::Appeared{});
  EXPECT_FALSE(hasCommand("play ambience 1")) << "a fresh installation has no ambience";

  setPreference("enableBackgroundSound", true);
  settle();
  // No sound has been selected, so the file follows the character's voice, which the log line
  // checked below gives as female.
  EXPECT_TRUE(hasCommand("load ambience 1 female-breath.mp3"));
  EXPECT_TRUE(hasCommand("volume ambience 1 0.6"));
  EXPECT_TRUE(hasCommand("loops ambience 1 -1"));
  EXPECT_TRUE(hasCommand("play ambience 1"));
  EXPECT_TRUE(log_.contains(">>>>> Gender: female"));

  setPreference("enableBackgroundSound", false);
  settle();
  EXPECT_TRUE(hasCommand("stop ambience 1"));

  // The fixture never created this file. The screen logs that and starts no second player, so the
  // switch being on is not enough to play something.
  setPreference("selectedBackgroundSound", std::string("ocean-sounds.mp3"));
  setPreference("enableBackgroundSound", true);
  settle();
  EXPECT_TRUE(log_.contains("Sound file not found: ocean-sounds.mp3"));
  EXPECT_FALSE(hasCommand("play ambience 2"));
}

// The page rebuilds its presentation for a new "mode" or "backgroundPhoto"
// and leaves the appearance to the screen: one appearance per change, so
// the ambience starts again once.
TEST_F(ConversationScreenTest, AModeOrBackgroundPhotoChangeShowsTheScreenAgainOnce) {
  setPreference("velmoraAlwaysSpeakFirst", false);
  setPreference("enableBackgroundSound", true);
  // Each start uses a new player number, so starts are counted by their common prefix and not by
  // one exact command.
  const auto ambienceStarts = [this] {
    return std::count_if(output_.commands.begin(), output_.commands.end(),
                         [](const std::string& command) { return command.starts_with("play ambience "); });
  };
  dispatch(intent::Appeared{});
  EXPECT_EQ(ambienceStarts(), 1);
  // The intent changes the stored mode and the screen appears again because of it. A count of 3
  // here would mean that the change was handled twice.
  dispatch(intent::SetMode{settings::Mode::chat});
  EXPECT_EQ(ambienceStarts(), 2);
  setPreference("backgroundPhoto", true);
  settle();
  EXPECT_EQ(ambienceStarts(), 3);
  dispatch(intent::Disappeared{});
  // The preference is written directly, as another part of the program could do it, while the
  // screen is hidden. The count must stay at 3.
  setPreference("mode", std::string("chathistory"));
  settle();
  EXPECT_EQ(ambienceStarts(), 3) << "a screen that is not shown does not appear";
}

TEST_F(ConversationScreenTest, AnEditedReplyKeepsEveryVersionWithItsUtcTime) {
  dispatch(intent::Appeared{});
  const store::Message greeting = storedMessages().at(0);
  // Discards the changes from the opening, so that the later call holds only the edit.
  screen().takeMessageChanges();
  clock_.advance(1h);
  dispatch(intent::SaveEdit{greeting, "A gentler hello."});

  const store::Message edited = storedMessages().at(0);
  ASSERT_TRUE(edited.editedContent);
  ASSERT_EQ(edited.editedContent->size(), 1u);
  EXPECT_EQ(edited.editedContent->at(0).content, "A gentler hello.");
  // The manual clock started at 13:45:12 and was moved on by one hour, which gives 14:45:12.
  EXPECT_EQ(edited.editedContent->at(0).timestamp, "2024-05-01 14:45:12 +0000");
  EXPECT_EQ(edited.editedContent->at(0).role, MessageRole::assistant);
  EXPECT_EQ(edited.content, greeting.content) << "the first text stays";
  const MessageListChanges changes = screen().takeMessageChanges();
  ASSERT_EQ(changes.changed.size(), 1u);
  // currentText gives the edited version, while content above still holds the first text. Code
  // that shows a message needs the former.
  EXPECT_EQ(store::currentText(changes.changed[0]), "A gentler hello.");
}

TEST_F(ConversationScreenTest, HeldSpeechBecomesTheUsersMessageAndIsAnswered) {
  showVoiceWithMicrophone();
  EXPECT_TRUE(screen().state().hasMicrophonePermission);

  post(intent::BeginVoiceCapture{});
  EXPECT_TRUE(screen().state().isRecording);
  // Six rounds of sound, each followed by 200 ms of virtual time, make a capture of 1.2 seconds
  // during which the recording's timers run as they would live.
  for (int tick = 0; tick < 6; ++tick) {
    microphone_.deliver(velmora::testing::tonePcm<std::int16_t>(16'000, 1, 0.2));
    queue_.advance(200ms);
  }
  post(intent::EndVoiceCapture{});
  EXPECT_FALSE(screen().state().isRecording);
  queue_.advance(200ms);  // the transcription's delay, and the last tick of the stopped timer
  // Releasing the button must produce one recognition task. The test answers it by hand, so the
  // transcript is known exactly.
  ASSERT_EQ(recognition_.tasks.size(), 1u);
  recognition_.tasks[0]->answer(audio::finalText("/how are you"));
  settle();

  const auto messages = storedMessages();
  // The opening is switched off in the helper, so only the spoken line and its reply are stored.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].role, MessageRole::user) << "a transcript is never an action";
  EXPECT_EQ(messages[0].content, "/how are you");
  EXPECT_EQ(messages[1].role, MessageRole::assistant);
  EXPECT_TRUE(log_.contains("Received transcription: /how are you"));
  // One more haptic follows the heavy one, so it is looked up as the last entry but one.
  EXPECT_EQ(page_.requests.at(page_.requests.size() - 2), "heavy");
}

TEST_F(ConversationScreenTest, ReplayingAReplyWithoutAudioSpeaksItAndRecordsTheFileOnTheNewestReply) {
  dispatch(intent::Appeared{});
  dispatch(intent::InputEdited{"tell me more"});
  dispatch(intent::SendTyped{});
  const auto before = storedMessages();
  // The list holds the opening, the typed line and the reply. The text presentation does not
  // speak, so none has audio yet.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_FALSE(before[2].audioFilename);

  // Replays the opening at index 0, which has no file, so its text must be spoken first. The new
  // file is then recorded on index 2, the newest reply, and not on the one that was tapped.
  dispatch(intent::ReplayMessage{before[0]});
  const auto after = storedMessages();
  EXPECT_FALSE(after[0].audioFilename) << "the tapped reply";
  ASSERT_TRUE(after[2].audioFilename) << "the newest reply gets the file";
  EXPECT_TRUE(hasCommand("load message 1 " + *after[2].audioFilename));

  // This message now has a file, so it is loaded into a second player under the same name.
  dispatch(intent::ReplayMessage{after[2]});
  EXPECT_TRUE(hasCommand("load message 2 " + *after[2].audioFilename)) << "stored audio plays again";
}

TEST_F(ConversationScreenTest, MalformedArgumentsAreRefusedWithTheReasonAndChangeNothing) {
  dispatch(intent::Appeared{});
  // Sets a draft first, so that the check at the end can tell whether a refused intent changed the
  // input.
  ASSERT_TRUE(handle("conversation.inputEdited", {{"text", "my draft"}}).ok());
  const auto before = storedMessages();
  // The cases cover a missing argument, a wrong type, a value outside the known set, an id that
  // matches no message and an unknown intent. Each refusal names the intent, and the argument
  // where there is one, so the exact text is part of what callers see.
  const struct {
    std::string name;
    nlohmann::json args;
    std::string reason;
  } cases[] = {
      {"conversation.inputEdited", nlohmann::json::object(), "conversation.inputEdited: missing argument \"text\""},
      {"conversation.inputEdited", {{"text", 5}}, "conversation.inputEdited: argument \"text\" must be a string"},
      {"conversation.setMode", {{"mode", "karaoke"}}, "conversation.setMode: unknown mode \"karaoke\""},
      {"conversation.microphoneAnswer", {{"granted", "yes"}},
       "conversation.microphoneAnswer: argument \"granted\" must be true or false"},
      {"conversation.audioFinished", {{"id", -1}, {"ok", true}},
       "conversation.audioFinished: argument \"id\" must be a player number"},
      {"conversation.sendTypedMessage", {{"text", nullptr}},
       "conversation.sendTypedMessage: argument \"text\" must be a string"},
      {"conversation.saveEdit", {{"id", before[0].id}}, "conversation.saveEdit: missing argument \"text\""},
      {"conversation.saveEdit", {{"id", "NO-SUCH-ID"}, {"text", "new"}},
       "conversation.saveEdit: no message has the id \"NO-SUCH-ID\""},
      {"conversation.launchRockets", nlohmann::json::object(), "unknown intent \"conversation.launchRockets\""},
  };
  for (const auto& c : cases) {
    const platform::Status handled = handle(c.name, c.args);
    ASSERT_FALSE(handled.ok()) << c.name;
    EXPECT_EQ(handled.error().description, c.reason) << c.name;
  }
  settle();
  EXPECT_EQ(screen().state().inputText, "my draft");
  // The fallback equals the expected value, so this holds whether the mode was never stored or is
  // still the text one. Only a change to another mode fails it.
  EXPECT_EQ(prefs_->textValue("mode", "chathistory"), "chathistory");
  EXPECT_EQ(storedMessages(), before);
}

TEST_F(ConversationScreenTest, TheTableReadsEachIntentsArguments) {
  dispatch(intent::Appeared{});
  ASSERT_TRUE(handle("conversation.inputEdited", {{"text", "h\u00E9llo"}}).ok());
  EXPECT_EQ(screen().state().inputText, "h\u00E9llo");
  // Send carries the page's own draft when it has one.
  ASSERT_TRUE(handle("conversation.sendTypedMessage", {{"text", "mine"}}).ok());
  settle();
  auto stored = storedMessages();
  ASSERT_GE(stored.size(), 2u);
  EXPECT_EQ(stored[1].content, "mine");
  const platform::Status tooLong =
      handle("conversation.sendTypedMessage", {{"text", std::string(kMaxTypedMessageBytes + 1, 'x')}});
  ASSERT_FALSE(tooLong.ok());
  // Unlike the argument errors, this reason has no intent name in front. The input is one byte
  // over the limit, the smallest length that must be refused.
  EXPECT_EQ(tooLong.error().description, *typedMessageRefusal(std::string(kMaxTypedMessageBytes + 1, 'x')))
      << "the user's refusal is shown as it stands";
  ASSERT_TRUE(handle("conversation.saveEdit", {{"id", stored[0].id}, {"text", "new"}}).ok());
  settle();
  EXPECT_EQ(store::currentText(storedMessages()[0]), "new");
  ASSERT_TRUE(handle("conversation.setMode", {{"mode", "chat"}}).ok());
  // The mode is already stored when handle returns; settle afterwards only finishes the work that
  // the change started.
  EXPECT_EQ(prefs_->textValue("mode", ""), "chat");
  settle();
  EXPECT_TRUE(ConversationScreen::beginsCapture("conversation.beginVoiceCapture"));
  EXPECT_TRUE(ConversationScreen::beginsCapture("conversation.recordPressed"));
  // A release can end a capture but never begins one. The check needs only the intent's name, so
  // no screen has to exist.
  EXPECT_FALSE(ConversationScreen::beginsCapture("conversation.recordReleased"));
}

// The record button's press starts a recording; released within half a
// second it was a tap and the recording runs until the next press; held
// longer, the release stops it.
TEST_F(ConversationScreenTest, TheRecordButtonTellsATapFromAHoldByTheClock) {
  showVoiceWithMicrophone();
  ASSERT_TRUE(screen().state().hasMicrophonePermission);

  enum class Step { press, release };
  struct Action {
    Step step;
    std::chrono::milliseconds after;  // since the previous action
    bool recording;                   // afterwards
  };
  // In the fourth case the press at 0 ms starts recording and the release at 100 ms is under 500
  // ms, so it was a tap and recording goes on. The press 3 seconds later stops it, and the release
  // that follows must not start it again. At exactly 500 ms the release already counts as a hold.
  const struct {
    std::string name;
    std::vector<Action> actions;
  } cases[] = {
      {"a tap keeps recording", {{Step::press, 0ms, true}, {Step::release, 200ms, true}}},
      {"a hold stops on release", {{Step::press, 0ms, true}, {Step::release, 600ms, false}}},
      {"exactly half a second is a hold", {{Step::press, 0ms, true}, {Step::release, 500ms, false}}},
      {"the next press after a tap stops",
       {{Step::press, 0ms, true},
        {Step::release, 100ms, true},
        {Step::press, 3s, false},
        {Step::release, 100ms, false}}},
      {"a long press that stops starts nothing on release",
       {{Step::press, 0ms, true}, {Step::release, 100ms, true}, {Step::press, 3s, false}, {Step::release, 2s, false}}},
      {"a second release after a tap changes nothing",
       {{Step::press, 0ms, true}, {Step::release, 100ms, true}, {Step::release, 2s, true}}},
  };
  for (const auto& c : cases) {
    for (const Action& action : c.actions) {
      clock_.advance(action.after);
      const char* name = action.step == Step::press ? "conversation.recordPressed" : "conversation.recordReleased";
      ASSERT_TRUE(handle(name).ok());
      EXPECT_EQ(screen().state().isRecording, action.recording) << c.name;
    }
    // All cases share one screen, so a recording left running would turn the next case's first
    // press into a stop.
    if (screen().state().isRecording) post(intent::RecordingRefused{});
    queue_.advance(200ms);  // the stopped recording's last timer tick
    settle();
  }
}


// One typed turn on a screen of its own, with the offline model writing at
// 200 tokens a second: the stored messages, and each distinct text the
// snapshot's streaming reply showed on the way.
class TypedTurnRig final : public ConversationScreenTest {
 public:
  struct Run {
    // Only role and text are kept, so two runs can be compared without their message ids.
    std::vector<std::pair<MessageRole, std::string>> stored;
    std::vector<std::string> streamed;
    nlohmann::json last;
  };

  Run typedTurn(bool streamReplies) {
    // This has to come before the first call to screen(), which reads the gateway's addresses. The
    // replaced gateway is destroyed by the assignment.
    gateway_ = gateway::EmbeddedGateway::start({{"VELMORA_OFFLINE_PACE", "0,200"}}).value();
    setPreference("velmoraAlwaysSpeakFirst", false);
    setPreference("streamReplies", streamReplies);
    Run run;
    screen().observe([&] {
      // The text is read from the snapshot and not from the state, so the test sees what the page
      // would be sent.
      const std::string text = screen().snapshot()["streamingReply"];
      if (run.streamed.empty() || run.streamed.back() != text) run.streamed.push_back(text);
    });
    dispatch(intent::Appeared{});
    // Posted and not dispatched, because settle never advances virtual time and the pieces would
    // not be shown interval by interval.
    post(intent::SendTyped{"tell me about your day"});
    // The pieces' interval runs on the queue's virtual time.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    // Each round runs what is due, moves virtual time on by one piece interval and then waits up
    // to 10 ms of real time for more from the gateway. Both kinds of time have to progress for the
    // text to grow in steps.
    while (tracker_.outstanding() > 0 && std::chrono::steady_clock::now() < giveUp) {
      queue_.runPending();
      queue_.advance(ConversationController::kPieceInterval);
      queue_.waitForTask(10ms);
    }
    settle();
    for (const auto& message : storedMessages()) run.stored.emplace_back(message.role, message.content);
    run.last = screen().snapshot();
    return run;
  }

 private:
  // GoogleTest leaves TestBody pure virtual, so this empty override is what allows the fixture to
  // be created as an ordinary object.
  void TestBody() override {}
};

// Uses TEST and not TEST_F because it needs two separate fixtures, one for each setting. Each
// temporary rig is destroyed at the end of its statement, so the first has settled and closed
// before the second starts.
TEST(ConversationScreenStreamingTest, PiecesFillTheBubbleInOrderAndTheTurnStoresWhatAWholeOneDoes) {
  const TypedTurnRig::Run whole = TypedTurnRig().typedTurn(false);
  const TypedTurnRig::Run streamed = TypedTurnRig().typedTurn(true);

  ASSERT_EQ(whole.stored.size(), 2u);
  EXPECT_EQ(streamed.stored, whole.stored);
  EXPECT_EQ(whole.streamed, std::vector<std::string>{""}) << "a whole turn streams nothing";

  // Growing text, each a prefix of the next, then empty once the reply
  // has landed.
  ASSERT_GE(streamed.streamed.size(), 4u) << "the bubble did not fill in steps";
  EXPECT_EQ(streamed.streamed.back(), "");
  // Starts at 1 to skip the empty first entry and stops before the empty last one. With 4 entries
  // only i = 1 runs and compares entries 1 and 2.
  for (std::size_t i = 1; i + 2 < streamed.streamed.size(); ++i) {
    EXPECT_TRUE(streamed.streamed[i + 1].starts_with(streamed.streamed[i])) << streamed.streamed[i + 1];
  }
  // The entry just before the final empty one is the longest text the bubble showed.
  const std::string& fullest = streamed.streamed[streamed.streamed.size() - 2];
  EXPECT_FALSE(fullest.empty());
  // The raw text holds the cleaned reply's words; the bubble then shows
  // the cleaned reply itself.
  EXPECT_NE(fullest.find(whole.stored[1].second.substr(0, 10)), std::string::npos) << fullest;
  EXPECT_EQ(streamed.last["streamingReply"], "");
  // Whichever way the reply arrived, the finished snapshot must show the same line.
  EXPECT_EQ(streamed.last["latestResponse"], whole.last["latestResponse"]);
}

}  // namespace
}  // namespace velmora::ui::chat
