/*
 * Drives the conversation controller on a manual queue, with a fake in place of the engine, store,
 * speech and audio. Tests post intents, run the queue, then compare the recorded calls and the
 * controller's state. The fake either completes a turn inside respond or keeps the completion,
 * which lets a test hold a turn open, feed it pieces and finish it later. Nothing moves until the
 * queue is run or its time advanced, so each intermediate state can be checked.
 */
#include "ui/chat/conversation_controller.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::ui::chat {
namespace {

// Records what the controller asks for; the engine answers at once.
class RecordingEffects final : public ConversationEffects {
 public:
  ConversationSettings settings() override {
    ConversationSettings settings{true, "Mia", "gpt-3.5-turbo"};
    settings.mode = mode;
    return settings;
  }
  void loadMessages() override { calls.push_back("load"); }
  void addMessage(std::string content, store::MessageRole role, std::string id) override {
    // The id is appended only when there is one, so tests that expect plain "role: text" entries
    // also check that the turn carried no reply id.
    calls.push_back(std::string(store::roleRawValue(role)) + ": " + content + (id.empty() ? "" : " #" + id));
  }
  void respond(std::string input, engine::ReplyPieces replyPieces,
               std::function<void(engine::TurnOutcome)> completion) override {
    calls.push_back("respond " + input);
    pieces = std::move(replyPieces);
    // With an answer set, the completion runs before respond returns. Otherwise it is kept, and
    // the turn stays open until a test calls pendingTurn.
    if (answer) return completion(*answer);
    pendingTurn = std::move(completion);
  }
  void dismissKeyboard() override { calls.push_back("dismiss"); }
  bool speakReply(const std::string& text, bool, Answer speechDone) override {
    calls.push_back("speak " + text);
    // Kept so that a test can deliver the speech result later, and from another thread. The return
    // value tells the controller whether to wait for that result.
    speechAnswer = std::move(speechDone);
    return speaks;
  }
  void recordAudioOnNewestReply(const std::string& file) override { calls.push_back("record " + file); }
  void playAudio(const std::string& file) override { calls.push_back("play " + file); }

  settings::Mode mode = settings::Mode::chathistory;
  std::optional<engine::TurnOutcome> answer;
  // The latest turn's, when it was left unanswered.
  engine::ReplyPieces pieces;
  std::function<void(engine::TurnOutcome)> pendingTurn;
  bool speaks = true;
  Answer speechAnswer;
  std::vector<std::string> calls;
};

TEST(ConversationControllerTest, TypedTurnStoresBothSidesInOrder) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  effects.answer = engine::TurnOutcome::replied("SYSTEM:Rain began to fall.");
  ConversationController controller(queue, log, effects);
  std::vector<std::pair<bool, std::string>> seen;  // indicator, typewriter line
  controller.observe([&](const ConversationState& s) { seen.emplace_back(s.showTypingIndicator, s.latestResponse); });

  queue.post([&] {
    controller.dispatch(intent::InputEdited{"/opens the window"});
    controller.dispatch(intent::SendTyped{});
  });
  queue.runPending();

  // The leading slash makes the line an action: it is stored under the system role without the
  // slash, while the engine still receives it. The reply's "SYSTEM:" prefix likewise selects the
  // role and is removed. "dismiss" comes before the reply although the fake completes inside
  // respond, so the controller must not apply the outcome during that call.
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"system: opens the window", "respond /opens the window",
                                                     "dismiss", "system: Rain began to fall."}));
  // The line is cleared after the engine call and before the reply lands.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], std::make_pair(true, std::string()));
  EXPECT_EQ(seen[3], std::make_pair(false, std::string("Rain began to fall.")));
  EXPECT_TRUE(log.contains("Latest Response: Rain began to fall."));
}

TEST(ConversationControllerTest, StreamedPiecesReachTheStateAtMostOncePerIntervalAndGiveWayToTheReply) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  ConversationController controller(queue, log, effects);
  std::vector<std::string> streamed;  // each distinct streaming text, in order
  controller.observe([&](const ConversationState& s) {
    // Other state changes also notify the observer, so a repeated text is skipped and the list
    // holds only real steps of the streamed reply.
    if (streamed.empty() || streamed.back() != s.streamingReply) streamed.push_back(s.streamingReply);
  });
  queue.post([&] { controller.dispatch(intent::SendTyped{"hi"}); });
  queue.runPending();
  ASSERT_TRUE(effects.pieces);
  ASSERT_TRUE(effects.pendingTurn);

  // Five pieces at once: the first shows at once, the rest together after
  // the interval, not one state per piece.
  queue.post([&] {
    // All five pieces arrive within one queue task, so no virtual time passes between them and
    // only the first may show before the interval ends.
    for (const char* piece : {"Mia: ", "Hel", "lo ", "the", "re"}) effects.pieces(piece);
  });
  queue.runPending();
  EXPECT_EQ(controller.state().streamingReply, "Mia: ");
  queue.advance(ConversationController::kPieceInterval);
  EXPECT_EQ(controller.state().streamingReply, "Mia: Hello there");
  // A piece after a quiet interval shows at once again.
  queue.advance(ConversationController::kPieceInterval);
  queue.post([&] { effects.pieces("!"); });
  queue.runPending();
  EXPECT_EQ(controller.state().streamingReply, "Mia: Hello there!");

  // The pieces still gathering when the reply lands are dropped with the
  // streamed text; the stored, cleaned reply takes its place.
  queue.post([&] {
    // No time has passed since "!" was shown, so this piece is still being held back when the
    // reply lands in the same task.
    effects.pieces(" late");
    effects.pendingTurn(engine::TurnOutcome::replied("Hello there!"));
  });
  queue.runPending();
  // Going two intervals further gives a leftover piece timer the chance to fire. It must not bring
  // the dropped text back.
  queue.advance(ConversationController::kPieceInterval * 2);
  EXPECT_EQ(controller.state().streamingReply, "");
  EXPECT_EQ(controller.state().lastReply, "Hello there!");
  // The closing empty entry shows that the streamed text was cleared, and that " late" never
  // became visible on the way.
  EXPECT_EQ(streamed, (std::vector<std::string>{"", "Mia: ", "Mia: Hello there", "Mia: Hello there!", ""}));
  EXPECT_EQ(effects.calls.back(), "assistant: Hello there!");
}

TEST(ConversationControllerTest, NoReplyLeavesTheIndicatorShown) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  ConversationController controller(queue, log, effects);
  queue.post([&] { controller.dispatch(intent::Appeared{}); });
  queue.runPending();
  // Appearing loads the messages and then asks for an opening with empty input. No answer is set,
  // so the turn stays open and the indicator has nothing to end it.
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"load", "respond "}));
  EXPECT_TRUE(controller.state().showTypingIndicator);
  EXPECT_EQ(controller.state().repliesReceived, 0);
}

TEST(ConversationControllerTest, AFailedTurnKeepsTheMessageAndTryAgainAsksOnceMore) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  effects.answer = engine::TurnOutcome::failed(engine::TurnFailure::noAnswer);
  ConversationController controller(queue, log, effects);
  queue.post([&] {
    controller.dispatch(intent::InputEdited{"/waves"});
    controller.dispatch(intent::SendTyped{});
  });
  queue.runPending();
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"system: waves", "respond /waves", "dismiss"}));
  EXPECT_FALSE(controller.state().showTypingIndicator);
  // The failed turn keeps the input with its slash, since a retry has to send the engine the same
  // text as before.
  EXPECT_EQ(controller.state().failedTurn, (FailedTurn{"/waves", engine::TurnFailure::noAnswer, 1}));
  EXPECT_TRUE(log.contains("Error: no reply (noAnswer)"));

  effects.answer = engine::TurnOutcome::replied("(waves back) Hi!");
  queue.post([&] { controller.dispatch(intent::RetryTurn{}); });
  queue.runPending();
  // The retry adds a second "respond /waves" but no second "system: waves". The user's line was
  // stored on the first attempt and must not appear twice.
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"system: waves", "respond /waves", "dismiss", "respond /waves",
                                                     "assistant: (waves back) Hi!"}));
  EXPECT_EQ(controller.state().failedTurn, std::nullopt);
  EXPECT_FALSE(controller.state().showTypingIndicator);
  EXPECT_EQ(controller.state().repliesReceived, 1);
}

TEST(ConversationControllerTest, ASpokenReplyKeepsTheIndicatorUntilItsAudioIsStored) {
  // When speakReply returns false no audio will follow, so the turn must end at once. When it
  // returns true the turn stays busy until the speech result arrives.
  for (const bool speaks : {true, false}) {
    platform::ManualQueue queue;
    platform::CapturingLog log;
    RecordingEffects effects;
    effects.mode = settings::Mode::chat;
    effects.speaks = speaks;
    effects.answer = engine::TurnOutcome::replied("Hi");
    ConversationController controller(queue, log, effects);
    queue.post([&] {
      controller.dispatch(intent::InputEdited{"hello"});
      controller.dispatch(intent::SendTyped{});
    });
    queue.runPending();
    EXPECT_EQ(effects.calls.back(), "speak Hi") << speaks;
    EXPECT_EQ(controller.state().showTypingIndicator, speaks) << speaks;
    EXPECT_EQ(controller.state().isAPICallInProgress, speaks) << speaks;
    if (!speaks) continue;

    // The speech client answers on its own thread; the screen takes it up on the main queue.
    std::thread client([answer = effects.speechAnswer] { answer(intent::SpeechStored{services::SpeechService::neural, "B2.mp3"}); });
    client.join();
    // Joining the thread proves that the answer was delivered, yet the state is unchanged: the
    // result waits on the main queue, so state is not touched from the speech client's thread.
    EXPECT_TRUE(controller.state().isAPICallInProgress);
    queue.runPending();
    EXPECT_FALSE(controller.state().isAPICallInProgress);
    EXPECT_FALSE(controller.state().showTypingIndicator);
    // The file is recorded on the reply before it is played.
    EXPECT_EQ(std::vector<std::string>(effects.calls.end() - 2, effects.calls.end()),
              (std::vector<std::string>{"record B2.mp3", "play B2.mp3"}));
  }
}

}  // namespace
}  // namespace velmora::ui::chat
