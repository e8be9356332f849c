/*
 * Feeds intents one at a time to `update`, the function that turns a conversation state, an intent
 * and the settings into a `Transition`, and checks both of its halves: the next state and the list
 * of effects. Effects are turned into readable lines first, so a test compares their number, order
 * and wording in one step. Small builders supply a settled state, a set of settings and a stored
 * message, and each test changes only the fields its case depends on. Where a rule spans several
 * steps, the returned state goes into the next `update` call, which is how turn numbers,
 * permission answers and first-time work carry over.
 */
#include "ui/chat/conversation.h"

#include <gtest/gtest.h>

namespace velmora::ui::chat {
namespace {

using services::SpeechService;
using settings::Mode;
using store::MessageRole;

// The effects that reach outside the screen, as readable lines.
std::vector<std::string> describe(const std::vector<Effect>& effects) {
  // `std::visit` needs a call operator that accepts each alternative of `Effect`, so a new effect
  // without a matching overload here stops the tests from compiling instead of being passed over.
  struct Describer {
    std::string operator()(const effect::LoadMessages&) const { return "load"; }
    std::string operator()(const effect::AddMessage& a) const {
      // The brackets make white space at the edges visible. Typed " /dance" must read "add user [
      // /dance]", while "/dance" reads "add system [dance]".
      return std::string("add ") + std::string(store::roleRawValue(a.role)) + " [" + a.content + "]";
    }
    std::string operator()(const effect::DismissKeyboard&) const { return "dismiss keyboard"; }
    std::string operator()(const effect::HapticRequestSent&) const { return "soft haptic"; }
    std::string operator()(const effect::HapticVoiceCapture&) const { return "heavy haptic"; }
    std::string operator()(const effect::Respond& r) const { return "respond [" + r.input + "]"; }
    std::string operator()(const effect::Post& p) const {
      // Only a posted `ReplyRequested` has a line of its own. Another posted intent reads "post
      // other" and so fails the comparisons below.
      return std::holds_alternative<intent::ReplyRequested>(p.intent) ? "post reply requested" : "post other";
    }
    std::string operator()(const effect::Log& l) const { return "log [" + l.line + "]"; }
    std::string operator()(const effect::StoreSetting& s) const {
      // Strings are printed as they are and flags as true or false. A value of another type leaves
      // this empty and prints as "[]", so a setting of a new type needs its own branch before a
      // test can check it.
      std::string value;
      if (const auto* text = std::get_if<std::string>(&s.value)) value = *text;
      if (const auto* flag = std::get_if<bool>(&s.value)) value = *flag ? "true" : "false";
      return "store " + s.key + " [" + value + "]";
    }
    std::string operator()(const effect::UpdateAmbience& a) const { return a.on ? "ambience on" : "ambience off"; }
    std::string operator()(const effect::RequestPermissions&) const { return "request permissions"; }
    std::string operator()(const effect::CheckSpeechRecognition& c) const {
      return "check speech recognition in " + std::string(settings::rawValue(c.language));
    }
    std::string operator()(const effect::KeepAwake& k) const { return k.on ? "keep awake" : "let sleep"; }
    std::string operator()(const effect::StartRecording&) const { return "start recording"; }
    std::string operator()(const effect::StopRecording& s) const {
      return "stop recording in " + std::string(settings::rawValue(s.language));
    }
    std::string operator()(const effect::CancelRecording&) const { return "cancel recording"; }
    std::string operator()(const effect::StopMessageAudio&) const { return "stop message audio"; }
    // Both flags show in the line: `narrator` changes the opening words and `afterReply` adds the
    // ending. Speech for a fresh reply reads "speak [Hi] after reply", a replay just "speak [Hi]".
    std::string operator()(const effect::SpeakReply& s) const {
      return std::string(s.narrator ? "speak narration [" : "speak [") + s.text + "]" +
             (s.afterReply ? " after reply" : "");
    }
    std::string operator()(const effect::PlayMessageAudio& p) const { return "play message audio " + p.fileName; }
    std::string operator()(const effect::RecordAudioOnNewestReply& r) const { return "record audio " + r.fileName; }
    std::string operator()(const effect::PlayAudio& p) const { return "play " + p.fileName; }
    std::string operator()(const effect::SaveEdit& e) const { return "save edit " + e.messageId + " [" + e.text + "]"; }
    std::string operator()(const effect::OpenFeedback&) const { return "open feedback"; }
  };
  std::vector<std::string> lines;
  // The lines keep the order of the effects, so an effect that is extra, lacking or moved fails
  // the comparison.
  for (const Effect& e : effects) lines.push_back(std::visit(Describer{}, e));
  return lines;
}

using Lines = std::vector<std::string>;

// The default mode stands for the text presentation; tests of the voice presentation pass
// `Mode::chat`. The traits are short so that an appearance has nothing to cut. Other fields keep
// the defaults of `ConversationSettings`, and the lines that end in "in English" depend on its
// default language.
ConversationSettings mia(Mode mode = Mode::chathistory) {
  ConversationSettings settings;
  settings.agentName = "Mia";
  settings.model = "gpt-4";
  settings.mode = mode;
  settings.agentTraits = "Kind.";
  return settings;
}

// A screen that is past its first opening: with these flags an appearance neither loads, greets
// nor asks for permissions. The typing indicator starts off, so a test that finds it on knows that
// `update` turned it on.
ConversationState idle() {
  ConversationState state;
  state.initOpenApp = false;
  state.permissionsAsked = true;
  state.showTypingIndicator = false;
  return state;
}

// The fixed id returns in the "save edit A1" lines. Absent audio and an empty file name are
// different inputs here, and the replay test uses both. Tests that need a user message overwrite
// the role afterwards.
store::Message reply(std::string content, std::optional<std::string> audio = std::nullopt) {
  store::Message message;
  message.id = "A1";
  message.role = MessageRole::assistant;
  message.content = std::move(content);
  message.audioFilename = std::move(audio);
  return message;
}

TEST(ConversationTest, TypedInputIsStoredAndSentAsTyped) {
  struct Case {
    std::string typed;
    Lines effects;
  };
  // A slash in the very first position makes the text an action: it is stored as a system message
  // without the slash, but requested with it. One leading space is enough to make it ordinary user
  // text. Text that is sent is never trimmed, and blank text only dismisses the keyboard.
  const Case cases[] = {
      {"hello", {"add user [hello]", "soft haptic", "post reply requested", "respond [hello]", "dismiss keyboard"}},
      {"/dance",
       {"add system [dance]", "soft haptic", "post reply requested", "respond [/dance]", "dismiss keyboard"}},
      {" /dance",
       {"add user [ /dance]", "soft haptic", "post reply requested", "respond [ /dance]", "dismiss keyboard"}},
      {"  hi \n", {"add user [  hi \n]", "soft haptic", "post reply requested", "respond [  hi \n]", "dismiss keyboard"}},
      {" \n\t ", {"dismiss keyboard"}},
      {"", {"dismiss keyboard"}},
      // Unicode's white space is blank too: a no-break space, an ideographic
      // space, a line separator, an em space and a narrow no-break space.
      {"\u00A0", {"dismiss keyboard"}},
      {"\u3000\u3000", {"dismiss keyboard"}},
      {"\u2028 \u2029", {"dismiss keyboard"}},
      {" \u2003\u202F\n", {"dismiss keyboard"}},
      // A zero-width space is a character, not space.
      {"\u200B", {"add user [\u200B]", "soft haptic", "post reply requested", "respond [\u200B]", "dismiss keyboard"}},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps the chat counter at its starting value, so the check below
    // can expect exactly 1 or 0.
    ConversationState state = idle();
    state.inputText = c.typed;
    const Transition t = update(state, intent::SendTyped{}, mia());
    EXPECT_EQ(describe(t.effects), c.effects) << c.typed;
    // The field is emptied for blank input too, not only after a send.
    EXPECT_EQ(t.state.inputText, "") << c.typed;
    // Blank input gives the single line "dismiss keyboard", a sent text gives five lines, so more
    // than one line means it was sent.
    const bool sent = c.effects.size() > 1;
    EXPECT_EQ(t.state.showTypingIndicator, sent) << c.typed;
    EXPECT_EQ(t.state.todayTotalChatCount, sent ? 1 : 0) << c.typed;
  }
}

// A page sends the text its own field shows; the screen's `inputText` may
// hold another page's draft. A text too long to send stays in the field and
// nothing of an earlier draft is sent instead.
TEST(ConversationTest, SendTypedSendsTheTextItCarriesAndRefusesOneTooLong) {
  // Exactly at the limit is still sent and one byte more is refused, so the pair pins the
  // comparison down to a single byte.
  const std::string atLimit(kMaxTypedMessageBytes, 'a');
  const std::string overLimit = atLimit + "b";
  // 3334 three-byte characters: 10002 bytes, fewer characters than the limit.
  std::string wide;
  // A check that counted characters would let this text through, as 3334 is far below 10000.
  for (int i = 0; i < 3334; ++i) wide += "\u3042";
  struct Case {
    // Without a value the intent carries no text and `update` falls back to `inputText`, as in the
    // case that sends "the field".
    std::optional<std::string> carried;
    std::string field;   // inputText before
    bool sent;
    std::string content;  // what is stored and sent
  };
  const Case cases[] = {
      {std::string("from this tab"), "another tab's draft", true, "from this tab"},
      {std::nullopt, "the field", true, "the field"},
      {atLimit, "stale", true, atLimit},
      {overLimit, "stale", false, ""},
      {wide, "stale", false, ""},
      {std::nullopt, overLimit, false, ""},
      {std::string("\u3000"), "stale", false, ""},
  };
  for (const Case& c : cases) {
    // Some texts here are about 10000 bytes long; twenty bytes of each are enough to tell the
    // cases apart in a failure message.
    SCOPED_TRACE(c.carried.value_or("(none)").substr(0, 20) + " / " + c.field.substr(0, 20));
    ConversationState state = idle();
    state.inputText = c.field;
    const Transition t = update(state, intent::SendTyped{c.carried}, mia());
    // Mirrors the choice `update` has to make: a carried text wins over the field, even when the
    // field holds another draft.
    const std::string text = c.carried.value_or(c.field);
    const bool refused = typedMessageRefusal(text).has_value();
    // Length is the only ground for refusal. The ideographic space is three bytes long, so it is
    // not refused and ends in the last branch as blank text.
    EXPECT_EQ(refused, text.size() > kMaxTypedMessageBytes);
    if (c.sent) {
      EXPECT_EQ(describe(t.effects), (Lines{"add user [" + c.content + "]", "soft haptic", "post reply requested",
                                            "respond [" + c.content + "]", "dismiss keyboard"}));
    } else if (refused) {
      // A refusal leaves even the keyboard alone, unlike blank input, which dismisses it.
      EXPECT_EQ(describe(t.effects), Lines{});
      // The refused text also replaces what the field held. With `overLimit` carried and "stale"
      // in the field, the field ends up holding `overLimit`.
      EXPECT_EQ(t.state.inputText, text) << "a refused text stays in the field";
      EXPECT_FALSE(t.state.showTypingIndicator);
      // Skips the check after the branches, which expects an empty field and holds only for sent
      // and blank texts.
      continue;
    } else {
      EXPECT_EQ(describe(t.effects), Lines{"dismiss keyboard"});
    }
    EXPECT_EQ(t.state.inputText, "");
  }
  // Pins the whole wording with its numbers: the text is the limit of 10000 bytes plus one.
  EXPECT_EQ(typedMessageRefusal(overLimit),
            "This message is too long to send: it has 10001 bytes, at most 10000 can be sent.");
}

// A reply is spoken only in `Mode::chat`, and there only with long responses and the user's own
// key both switched off. Each of those two settings gets a case of its own, so a condition that is
// dropped shows up by name.
TEST(ConversationTest, ReplyIsStoredShownAndSpokenOnlyInTheVoicePresentation) {
  struct Case {
    std::string name;
    std::string reply;
    ConversationSettings settings;
    Lines effects;
    std::string latestResponse;
    bool indicatorAfter;
  };
  ConversationSettings longMode = mia(Mode::chat);
  longMode.longResponseMode = true;
  ConversationSettings ownKey = mia(Mode::chat);
  ownKey.useMyKey = true;
  // The signature belongs to the line on the screen and in the log, not to the message. "Hi" is
  // stored and spoken as "Hi" but shown with the agent's name below it.
  const std::string signature = "\n \u2014\u2014 Mia";
  // Shared by the cases that reply "Hi". Narration carries no signature, so its case spells out
  // its own second line.
  const Lines logged = {"log [Model: gpt-4]", "log [Latest Response: Hi" + signature + "]"};
  // "SYSTEM:" at the very start turns a reply into narration: the marker is removed, the rest is
  // stored with the system role and spoken as narration. Anywhere else the marker is plain text
  // and stays in the reply.
  const Case cases[] = {
      {"text presentation", "Hi", mia(), {"add assistant [Hi]", logged[0], logged[1]}, "Hi" + signature, false},
      {"transcribe mode", "Hi", mia(Mode::transcribe), {"add assistant [Hi]", logged[0], logged[1]}, "Hi" + signature, false},
      {"translate mode", "Hi", mia(Mode::translate), {"add assistant [Hi]", logged[0], logged[1]}, "Hi" + signature, false},
      {"voice presentation", "Hi", mia(Mode::chat),
       {"add assistant [Hi]", logged[0], logged[1], "speak [Hi] after reply"}, "Hi" + signature, true},
      {"long responses", "Hi", longMode, {"add assistant [Hi]", logged[0], logged[1]}, "Hi" + signature, false},
      {"own key", "Hi", ownKey, {"add assistant [Hi]", logged[0], logged[1]}, "Hi" + signature, false},
      {"narration", "SYSTEM:The storm passed.", mia(Mode::chat),
       {"add system [The storm passed.]", logged[0], "log [Latest Response: The storm passed.]",
        "speak narration [The storm passed.] after reply"},
       "The storm passed.", true},
      {"marker not at the start", "Hi SYSTEM:", mia(),
       {"add assistant [Hi SYSTEM:]", logged[0], "log [Latest Response: Hi SYSTEM:" + signature + "]"},
       "Hi SYSTEM:" + signature, false},
  };
  for (const Case& c : cases) {
    ConversationState waiting = idle();
    // Starting with the indicator on makes both outcomes visible: it goes off when the reply is
    // only shown, and stays on while speech for it is still to come.
    waiting.showTypingIndicator = true;
    const Transition t = update(waiting, intent::ReplyReceived{c.reply}, c.settings);
    EXPECT_EQ(describe(t.effects), c.effects) << c.name;
    EXPECT_EQ(t.state.latestResponse, c.latestResponse) << c.name;
    EXPECT_EQ(t.state.showTypingIndicator, c.indicatorAfter) << c.name;
    EXPECT_EQ(t.state.repliesReceived, 1) << c.name;
  }
}

TEST(ConversationTest, ATurnWithoutAReplyStoresNothingAndCanBeAskedAgain) {
  using engine::TurnFailure;
  struct Case {
    std::string name;
    Intent ended;
    Mode mode;
    // What the state must remember for another try: the exact input and the reason. An empty
    // answer counts as `noAnswer`, just like a failed request.
    FailedTurn failure;
    Lines retried;
  };
  // A retry begins with the same two effects as a send, but has no "add user" line before them and
  // no keyboard to dismiss after them.
  const Lines asked = {"soft haptic", "post reply requested"};
  // The greeting has an empty input, so a failed greeting must still count as a turn that can be
  // retried. Its retry reads "respond []".
  const Case cases[] = {
      {"model down", intent::TurnFailed{"hello", TurnFailure::noAnswer}, Mode::chathistory,
       {"hello", TurnFailure::noAnswer}, {asked[0], asked[1], "respond [hello]"}},
      {"empty answer", intent::ReplyReceived{"", "hi"}, Mode::chat, {"hi", TurnFailure::noAnswer},
       {asked[0], asked[1], "respond [hi]"}},
      {"action, no key", intent::TurnFailed{"/dance", TurnFailure::ownKeyMissing}, Mode::chathistory,
       {"/dance", TurnFailure::ownKeyMissing}, {asked[0], asked[1], "respond [/dance]"}},
      {"greeting, bad key", intent::TurnFailed{"", TurnFailure::ownKeyRefused}, Mode::chat,
       {"", TurnFailure::ownKeyRefused}, {asked[0], asked[1], "respond []"}},
  };
  for (const Case& c : cases) {
    ConversationState waiting = idle();
    waiting.showTypingIndicator = true;
    // Stands for the request that is about to fail. The failure leaves the count alone and the
    // retry adds one, which gives the 2 expected below.
    waiting.todayTotalChatCount = 1;
    const Transition failed = update(waiting, c.ended, mia(c.mode));
    EXPECT_EQ(describe(failed.effects),
              Lines{"log [Error: no reply (" + std::string(engine::turnFailureName(c.failure.reason)) + ")]"})
        << c.name;
    EXPECT_FALSE(failed.state.showTypingIndicator) << c.name;
    EXPECT_EQ(failed.state.latestResponse, "") << c.name;
    EXPECT_EQ(failed.state.failedTurn, c.failure) << c.name;
    EXPECT_EQ(failed.state.turnsFailed, 1) << c.name;
    // The empty answer arrives as `ReplyReceived`, yet it must be counted as a failure and not as
    // a reply.
    EXPECT_EQ(failed.state.repliesReceived, 0) << c.name;

    // The message is already stored: asking again only requests.
    const Transition retried = update(failed.state, intent::RetryTurn{}, mia(c.mode));
    EXPECT_EQ(describe(retried.effects), c.retried) << c.name;
    EXPECT_TRUE(retried.state.showTypingIndicator) << c.name;
    EXPECT_EQ(retried.state.failedTurn, std::nullopt) << c.name;
    EXPECT_EQ(retried.state.todayTotalChatCount, 2) << c.name;
    // The first retry used up `failedTurn`, so a double tap cannot send the same request twice.
    EXPECT_TRUE(describe(update(retried.state, intent::RetryTurn{}, mia(c.mode)).effects).empty())
        << c.name << ": a second tap has nothing left to ask";
  }
}

TEST(ConversationTest, ANewMessageReplacesTheFailedTurn) {
  ConversationState failed = idle();
  // Set directly rather than through a failing turn. The new message must give the effects of an
  // ordinary send, with no trace of the older "hello".
  failed.failedTurn = FailedTurn{"hello", engine::TurnFailure::noAnswer};
  failed.inputText = "are you there?";
  const Transition sent = update(failed, intent::SendTyped{}, mia());
  EXPECT_EQ(describe(sent.effects), (Lines{"add user [are you there?]", "soft haptic", "post reply requested",
                                           "respond [are you there?]", "dismiss keyboard"}));
  EXPECT_EQ(sent.state.failedTurn, std::nullopt);

  // A reply that arrives for another turn leaves the failure shown.
  const Transition replied = update(failed, intent::ReplyReceived{"Hi", "earlier"}, mia());
  EXPECT_EQ(replied.state.failedTurn, failed.failedTurn);
}

// Turns overlap: two messages sent before either is answered. Each request
// carries its number, and a reply clears a failure only when it answers a
// turn asked after the failed one.
TEST(ConversationTest, OverlappingTurnsKeepTheFailureOnlyWhileNothingNewerWasAnswered) {
  ConversationState waiting = idle();
  // Each send starts from the state the previous one left, so the turns get the numbers 1 and 2
  // while neither is answered.
  for (const char* text : {"first", "second"}) {
    waiting.inputText = text;
    waiting = update(waiting, intent::SendTyped{}, mia()).state;
  }
  ASSERT_EQ(waiting.todayTotalChatCount, 2);
  waiting.inputText = "third";
  const Transition third = update(waiting, intent::SendTyped{}, mia());
  // A send gives add, haptic, post, respond and dismiss, in that order, so the request is at index
  // 3. `get_if` returns null if another effect is there, and the assertion stops the test before
  // the pointer is used.
  const auto* respond = std::get_if<effect::Respond>(&third.effects.at(3));
  ASSERT_NE(respond, nullptr);
  EXPECT_EQ(respond->turn, 3) << "the request carries its number";

  struct Case {
    std::string name;
    std::vector<Intent> endings;
    std::optional<FailedTurn> shown;
  };
  constexpr auto noAnswer = engine::TurnFailure::noAnswer;
  const FailedTurn firstFailed{"first", noAnswer, 1};
  const FailedTurn secondFailed{"second", noAnswer, 2};
  // A reply clears the failure held at that moment only if its turn number is higher. Failure 1
  // followed by reply 2 is cleared; failure 2 followed by reply 1 stays. A failure that comes in
  // after a newer reply is still recorded, and a later failure, here an empty answer, takes the
  // place of the earlier one.
  const Case cases[] = {
      {"first fails, second answers",
       {intent::TurnFailed{"first", noAnswer, 1}, intent::ReplyReceived{"Hi", "second", 2}},
       std::nullopt},
      {"second answers, then first fails",
       {intent::ReplyReceived{"Hi", "second", 2}, intent::TurnFailed{"first", noAnswer, 1}},
       firstFailed},
      {"second fails, first answers late",
       {intent::TurnFailed{"second", noAnswer, 2}, intent::ReplyReceived{"Hi", "first", 1}},
       secondFailed},
      {"first fails, second answers empty",
       {intent::TurnFailed{"first", noAnswer, 1}, intent::ReplyReceived{"", "second", 2}},
       secondFailed},
  };
  for (const Case& c : cases) {
    // Each case starts with the same two open turns. The third send was kept in its own
    // `Transition` and did not change `waiting`.
    ConversationState state = waiting;
    for (const Intent& ending : c.endings) state = update(state, ending, mia()).state;
    EXPECT_EQ(state.failedTurn, c.shown) << c.name;
    EXPECT_FALSE(state.showTypingIndicator) << c.name;
  }
}

// Reset Memory or a rename replaces the list while a turn is on its way:
// what that turn brings answers messages that are gone.
TEST(ConversationTest, AnAnswerToATurnAskedBeforeTheListWasReplacedIsDropped) {
  ConversationState asked = idle();
  asked.inputText = "my secret";
  asked = update(asked, intent::SendTyped{}, mia()).state;
  // The older failure and the reply line are planted so that the replacement has something to
  // clear. If they started empty, the checks below would pass without proving anything.
  asked.failedTurn = FailedTurn{"older", engine::TurnFailure::noAnswer, 0};
  asked.latestResponse = "About the old days\n \u2014\u2014 Mia";
  const Transition replaced = update(asked, intent::ConversationReplaced{}, mia());
  EXPECT_EQ(replaced.state.failedTurn, std::nullopt) << "Try again would ask for a removed message";
  EXPECT_EQ(replaced.state.latestResponse, "") << "the typewriter line quoted the old conversation";
  EXPECT_TRUE(replaced.effects.empty());

  const std::string dropped = "log [A reply asked before the conversation was replaced is dropped]";
  struct Case {
    std::string name;
    Intent answer;
    Lines effects;
  };
  // Both answers carry turn 1, which was asked before the list was replaced. Only the log line may
  // remain: no stored message, no failure to retry and no change in either counter.
  const Case cases[] = {
      {"reply", intent::ReplyReceived{"About your secret", "my secret", 1}, {dropped}},
      {"failure", intent::TurnFailed{"my secret", engine::TurnFailure::noAnswer, 1}, {dropped}},
  };
  for (const Case& c : cases) {
    const Transition t = update(replaced.state, c.answer, mia());
    EXPECT_EQ(describe(t.effects), c.effects) << c.name;
    EXPECT_FALSE(t.state.showTypingIndicator) << c.name;
    EXPECT_EQ(t.state.latestResponse, "") << c.name;
    EXPECT_EQ(t.state.failedTurn, std::nullopt) << c.name;
    EXPECT_EQ(t.state.repliesReceived, 0) << c.name;
    EXPECT_EQ(t.state.turnsFailed, 0) << c.name;
  }

  // A turn asked for the new list is answered as ever.
  ConversationState fresh = replaced.state;
  fresh.inputText = "hello again";
  fresh = update(fresh, intent::SendTyped{}, mia()).state;
  // Numbering goes on across the replacement, so the first turn of the new list is 2. If it began
  // again at 1, a late answer to the old turn 1 would look like an answer to this one.
  const Transition answered = update(fresh, intent::ReplyReceived{"Hi", "hello again", 2}, mia());
  EXPECT_EQ(describe(answered.effects).front(), "add assistant [Hi]");
  EXPECT_EQ(answered.state.repliesReceived, 1);
}

TEST(ConversationTest, SpeakReplysAnswerDecidesTheIndicator) {
  ConversationState waiting = idle();
  waiting.showTypingIndicator = true;
  // The flag tells speech for a fresh reply from a replay. After a reply the indicator was left on
  // to wait for the speech, so a refusal has to turn it off.
  EXPECT_FALSE(update(waiting, intent::SpeechDeclined{true}, mia()).state.showTypingIndicator);
  // A declined replay leaves the indicator as it was.
  EXPECT_TRUE(update(waiting, intent::SpeechDeclined{false}, mia()).state.showTypingIndicator);
  const Transition started = update(waiting, intent::SpeechStarted{}, mia());
  EXPECT_TRUE(started.state.isAPICallInProgress);
  EXPECT_TRUE(started.state.showTypingIndicator);

  // Failed speech must clear both flags. A progress flag that stayed set would make later replays
  // be ignored, as the replay test shows.
  const Transition failed = update(started.state, intent::SpeechFailed{}, mia());
  EXPECT_FALSE(failed.state.isAPICallInProgress);
  EXPECT_FALSE(failed.state.showTypingIndicator);
  EXPECT_TRUE(failed.effects.empty());
}

TEST(ConversationTest, StoredSpeechIsRecordedPlayedAndMayAskForAReviewOnce) {
  struct Case {
    std::string name;
    SpeechService service;
    int screenRequests;
    std::int64_t totalChats;
    bool canPop;
    bool review;
  };
  // Neural speech looks at the requests made on this screen and asks above 30; general speech
  // looks at the total number of chats and asks above 50. The two cases just at a limit set the
  // other counter to 1000, which proves that it is not consulted.
  const Case cases[] = {
      {"neural, 31st request", SpeechService::neural, 31, 0, true, true},
      {"neural, 30th request", SpeechService::neural, 30, 1000, true, false},
      {"general, 51 chats", SpeechService::openAI, 1, 51, true, true},
      {"general, 50 chats", SpeechService::openAI, 1000, 50, true, false},
      {"high quality never asks", SpeechService::highQuality, 1000, 1000, true, false},
      {"already asked", SpeechService::neural, 31, 51, false, false},
  };
  for (const Case& c : cases) {
    ConversationState speaking = idle();
    // The state as it is while speech for a reply is being fetched; storing the speech has to
    // clear both flags.
    speaking.showTypingIndicator = true;
    speaking.isAPICallInProgress = true;
    speaking.todayTotalChatCount = c.screenRequests;
    ConversationSettings settings = mia(Mode::chat);
    settings.totalChatCount = c.totalChats;
    settings.canPopReviewRequest = c.canPop;
    const Transition t = update(speaking, intent::SpeechStored{c.service, "B2.mp3"}, settings);
    // The file name is recorded on the reply before it is played, and the setting that stops
    // further prompts comes last. Writing that setting is what limits the prompt to one time.
    Lines expected = {"record audio B2.mp3", "play B2.mp3"};
    if (c.review) expected.push_back("store canPopReviewRequest [false]");
    EXPECT_EQ(describe(t.effects), expected) << c.name;
    EXPECT_EQ(t.state.reviewPromptShown, c.review) << c.name;
    EXPECT_FALSE(t.state.showTypingIndicator) << c.name;
    EXPECT_FALSE(t.state.isAPICallInProgress) << c.name;
  }
}

TEST(ConversationTest, ReviewPromptCanBeDismissedOrFollowed) {
  ConversationState shown = idle();
  shown.reviewPromptShown = true;
  const Transition dismissed = update(shown, intent::DismissReviewPrompt{}, mia());
  EXPECT_FALSE(dismissed.state.reviewPromptShown);
  EXPECT_TRUE(dismissed.effects.empty());
  // Following the prompt closes it just as dismissing does; the only difference is the effect that
  // opens the feedback.
  const Transition followed = update(shown, intent::FollowReviewPrompt{}, mia());
  EXPECT_FALSE(followed.state.reviewPromptShown);
  EXPECT_EQ(describe(followed.effects), Lines{"open feedback"});
}

TEST(ConversationTest, AppearanceTrimsAmbienceFirstTimeWorkAndKeepAwake) {
  struct Case {
    std::string name;
    Mode mode;
    bool speakFirst;
    bool ambience;
    Lines effects;
  };
  // The greeting is a request with empty input, so it reads "respond []" and counts as one chat.
  // Ambience comes first and keep awake last in each case, with the first-time work in between.
  const Case cases[] = {
      {"text presentation", Mode::chathistory, true, false,
       {"ambience off", "load", "soft haptic", "post reply requested", "respond []", "keep awake"}},
      {"voice presentation asks for permissions", Mode::chat, true, true,
       {"ambience on", "request permissions", "load", "soft haptic", "post reply requested", "respond []",
        "keep awake"}},
      {"no speaking first", Mode::chathistory, false, false, {"ambience off", "load", "keep awake"}},
  };
  for (const Case& c : cases) {
    ConversationSettings settings = mia(c.mode);
    settings.speakFirst = c.speakFirst;
    settings.enableBackgroundSound = c.ambience;
    // A default state is a screen that was never shown, the opposite of what `idle` builds.
    const Transition first = update({}, intent::Appeared{}, settings);
    EXPECT_EQ(describe(first.effects), c.effects) << c.name;
    EXPECT_FALSE(first.state.initOpenApp) << c.name;
    EXPECT_TRUE(first.state.isShown) << c.name;
    // Later appearances (a rebuild after a mode change) do the first-time work no more.
    const Transition again = update(first.state, intent::Appeared{}, settings);
    // Ambience and keep awake are set again at every appearance, while loading, permissions and
    // the greeting are not repeated.
    EXPECT_EQ(describe(again.effects), (Lines{c.ambience ? "ambience on" : "ambience off", "keep awake"})) << c.name;
    EXPECT_EQ(again.state.todayTotalChatCount, c.speakFirst ? 1 : 0) << c.name;
  }
  // A screen that opened on the text presentation asks for the microphone
  // when the voice presentation first appears, and only then.
  const Transition text = update({}, intent::Appeared{}, mia(Mode::chathistory));
  // The request follows the ambience line, hence index 1. Having asked is remembered in the state,
  // so the second switch to voice gives only the two routine effects.
  const Transition voice = update(text.state, intent::Appeared{}, mia(Mode::chat));
  EXPECT_EQ(describe(voice.effects).at(1), "request permissions");
  const Transition textAgain = update(voice.state, intent::Appeared{}, mia(Mode::chathistory));
  const Transition voiceAgain = update(textAgain.state, intent::Appeared{}, mia(Mode::chat));
  EXPECT_EQ(describe(voiceAgain.effects), (Lines{"ambience off", "keep awake"}));

  const Transition hidden = update(idle(), intent::Disappeared{}, mia());
  EXPECT_EQ(describe(hidden.effects), Lines{"let sleep"});
  EXPECT_FALSE(hidden.state.isShown);
  // A changed ambience setting takes effect at once, without waiting for another appearance.
  EXPECT_EQ(describe(update(idle(), intent::AmbienceSettingChanged{}, mia()).effects), Lines{"ambience off"});
}

TEST(ConversationTest, AppearanceCutsProfileTextsToTheirLimitsInCharacters) {
  const std::string emoji = "\xF0\x9F\x8C\xB8";  // one character, four bytes
  std::string traits150;
  // 150 of these are 600 bytes, so a limit measured in bytes would cut a text that has to be kept.
  for (int i = 0; i < 150; ++i) traits150 += emoji;
  ConversationSettings settings = mia();
  settings.speakFirst = false;
  settings.agentTraits = traits150;                       // at the limit: kept
  settings.agentSetting = std::string(1001, 's');         // one over
  settings.userSetting = std::string(1000, 'u') + emoji;  // one over
  Lines effects = describe(update(idle(), intent::Appeared{}, settings).effects);
  // Only texts that were cut are written back, and before the routine effects. The traits fit and
  // give no line. The user setting loses its last character as a whole, never part of its four
  // bytes.
  EXPECT_EQ(effects, (Lines{"store agentSetting [" + std::string(1000, 's') + "]",
                            "store userSetting [" + std::string(1000, 'u') + "]", "ambience off", "keep awake"}));
  settings.agentTraits = traits150 + "x";
  // `update` does not change the settings it is given, so the two long texts are cut and stored
  // again here. The traits come first, which is why looking at the front is enough.
  effects = describe(update(idle(), intent::Appeared{}, settings).effects);
  EXPECT_EQ(effects.front(), "store traits [" + traits150 + "]");
}

TEST(ConversationTest, PermissionAnswersEnableTheRecordButtonOnlyTogether) {
  struct Case {
    std::string name;
    std::vector<Intent> answers;
    // Despite its name, `hasMicrophonePermission` is true only once both answers are yes; the
    // microphone's yes alone leaves it false. `hasSpeechPermission` simply follows the speech
    // answer.
    bool microphone;
    bool speech;
  };
  using intent::MicrophoneAnswer;
  using intent::SpeechAuthorizationAnswer;
  const Case cases[] = {
      {"both granted, microphone first", {MicrophoneAnswer{true}, SpeechAuthorizationAnswer{true}}, true, true},
      {"both granted, speech first", {SpeechAuthorizationAnswer{true}, MicrophoneAnswer{true}}, true, true},
      {"microphone refused", {MicrophoneAnswer{false}, SpeechAuthorizationAnswer{true}}, false, true},
      {"no recogniser", {MicrophoneAnswer{true}, SpeechAuthorizationAnswer{false}}, false, false},
      {"microphone only", {MicrophoneAnswer{true}}, false, false},
  };
  for (const Case& c : cases) {
    ConversationState state = idle();
    // Either order must give the same result, so the microphone's answer has to be kept in the
    // state while the combined flag is still false.
    for (const Intent& answer : c.answers) state = update(state, answer, mia(Mode::chat)).state;
    EXPECT_EQ(state.hasMicrophonePermission, c.microphone) << c.name;
    EXPECT_EQ(state.hasSpeechPermission, c.speech) << c.name;
  }
}

// The record button follows the language both ways: a language without a
// recogniser disables it, and switching back enables it again.
TEST(ConversationTest, ALanguageChangeAsksAboutSpeechRecognitionAgain) {
  ConversationSettings german = mia(Mode::chat);
  german.language = settings::Language::German;
  ConversationState granted = idle();
  // Both elements are wrapped in `Intent` because a braced list in a loop needs one common type.
  for (const Intent& answer : {Intent{intent::MicrophoneAnswer{true}}, Intent{intent::SpeechAuthorizationAnswer{true}}}) {
    granted = update(granted, answer, mia(Mode::chat)).state;
  }
  ASSERT_TRUE(granted.hasMicrophonePermission);

  // The change itself only asks whether the new language has a recogniser. The button follows when
  // the answer arrives as a `SpeechAuthorizationAnswer`.
  Transition away = update(granted, intent::LanguageChanged{}, german);
  EXPECT_EQ(describe(away.effects), Lines{"check speech recognition in German"});
  away = update(away.state, intent::SpeechAuthorizationAnswer{false}, german);
  EXPECT_FALSE(away.state.hasMicrophonePermission);
  Transition back = update(away.state, intent::LanguageChanged{}, mia(Mode::chat));
  EXPECT_EQ(describe(back.effects), Lines{"check speech recognition in English"});
  back = update(back.state, intent::SpeechAuthorizationAnswer{true}, mia(Mode::chat));
  EXPECT_TRUE(back.state.hasMicrophonePermission) << "the microphone's earlier answer still holds";

  // Before the voice presentation has asked, its first appearance asks in the new language.
  ConversationState unasked = idle();
  unasked.permissionsAsked = false;
  EXPECT_TRUE(update(unasked, intent::LanguageChanged{}, german).effects.empty());
}

TEST(ConversationTest, HoldToTalkAndTheRecordButton) {
  struct Case {
    std::string name;
    Mode mode;
    bool permission;
    bool recording;
    Intent intent;
    Lines effects;
    bool recordingAfter;
  };
  // Hold-to-talk starts without looking at the permission flag, while the button needs it.
  // Starting twice, or releasing with nothing recorded, has no effect. Refused audio is cancelled
  // rather than stopped, so nothing goes on to be transcribed.
  const Case cases[] = {
      {"hold starts", Mode::chat, false, false, intent::BeginVoiceCapture{},
       {"heavy haptic", "start recording"}, true},
      {"hold while recording", Mode::chat, true, true, intent::BeginVoiceCapture{}, {}, true},
      {"hold in the text presentation", Mode::chathistory, true, false, intent::BeginVoiceCapture{}, {}, false},
      {"release stops and transcribes", Mode::chat, false, true, intent::EndVoiceCapture{},
       {"stop recording in English"}, false},
      {"release without recording", Mode::chat, true, false, intent::EndVoiceCapture{}, {}, false},
      // The record button silences a playing reply; hold-to-talk does not.
      {"button starts", Mode::chat, true, false, intent::ToggleRecording{}, {"stop message audio", "start recording"},
       true},
      {"button stops", Mode::chat, true, true, intent::ToggleRecording{}, {"stop recording in English"}, false},
      {"button disabled", Mode::chat, false, false, intent::ToggleRecording{}, {}, false},
      {"too much audio", Mode::chat, true, true, intent::RecordingRefused{}, {"cancel recording"}, false},
  };
  for (const Case& c : cases) {
    ConversationState state = idle();
    // Filled in advance so the check below can see that starting a recording clears the old reply.
    state.latestResponse = "the last reply";
    state.hasMicrophonePermission = c.permission;
    state.isRecording = c.recording;
    const Transition t = update(state, c.intent, mia(c.mode));
    EXPECT_EQ(describe(t.effects), c.effects) << c.name;
    EXPECT_EQ(t.state.isRecording, c.recordingAfter) << c.name;
    // The emptiness test has to come first, as `back()` on an empty vector is undefined. In both
    // ways of starting, "start recording" is the last effect.
    if (!c.effects.empty() && c.effects.back() == "start recording") {
      EXPECT_EQ(t.state.latestResponse, "") << c.name;
    }
  }
}

TEST(ConversationTest, TranscriptsAreTheUsersWordsNeverActions) {
  // A spoken "/dance" is stored as a user message with its slash, where the same text typed
  // becomes a system message. An empty transcript gives nothing, not even the log line, and no
  // keyboard is dismissed because none was used.
  const struct {
    std::string text;
    Lines effects;
  } cases[] = {
      {"", {}},
      {"hello there",
       {"log [Received transcription: hello there]", "add user [hello there]", "soft haptic", "post reply requested",
        "respond [hello there]"}},
      {"/dance",
       {"log [Received transcription: /dance]", "add user [/dance]", "soft haptic", "post reply requested",
        "respond [/dance]"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(update(idle(), intent::TranscriptReceived{c.text}, mia(Mode::chat)).effects), c.effects)
        << c.text;
  }
}

TEST(ConversationTest, ReplayPlaysStoredAudioOrSpeaksTheFirstText) {
  store::Message edited = reply("first words");
  // The edit is there to prove that a replay speaks `content` and not the newer wording.
  edited.editedContent = {{MessageRole::assistant, "edited words", "2024-05-01 13:45:12 +0000"}};
  store::Message userLine = reply("mine");
  userLine.role = MessageRole::user;
  const struct {
    std::string name;
    store::Message message;
    bool speaking;
    Lines effects;
  } cases[] = {
      {"stored audio", reply("Hi", "B2.mp3"), false, {"play message audio B2.mp3"}},
      {"no audio: the first text is spoken", edited, false, {"speak [first words]"}},
      {"empty audio name", reply("Hi", ""), false, {"speak [Hi]"}},
      {"while speaking: ignored", reply("Hi", "B2.mp3"), true, {}},
      {"not a reply: ignored", userLine, false, {}},
  };
  for (const auto& c : cases) {
    ConversationState state = idle();
    state.isAPICallInProgress = c.speaking;
    EXPECT_EQ(describe(update(state, intent::ReplayMessage{c.message}, mia(Mode::chat)).effects), c.effects) << c.name;
  }
}

TEST(ConversationTest, SavedEditsAreCutToFourHundredCharacters) {
  const std::string emoji = "\xF0\x9F\x8C\xB8";
  std::string long450;
  // 450 of these are 1800 bytes and the 400 that are kept are 1600. A cut at 400 bytes would leave
  // only 100.
  for (int i = 0; i < 450; ++i) long450 += emoji;
  std::string cut400;
  for (int i = 0; i < 400; ++i) cut400 += emoji;
  store::Message userLine = reply("mine");
  userLine.role = MessageRole::user;
  const struct {
    std::string name;
    store::Message message;
    std::string text;
    Lines effects;
  } cases[] = {
      {"short", reply("Hi"), "Hello", {"save edit A1 [Hello]"}},
      {"450 characters", reply("Hi"), long450, {"save edit A1 [" + cut400 + "]"}},
      {"empty", reply("Hi"), "", {"save edit A1 []"}},
      {"a user message cannot be edited", userLine, "Hello", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(update(idle(), intent::SaveEdit{c.message, c.text}, mia()).effects), c.effects) << c.name;
  }
}

TEST(ConversationTest, ModeIconsWriteTheMode) {
  // The mode reaches `update` with the settings and is not part of the conversation state, so
  // choosing an icon comes down to one stored setting.
  EXPECT_EQ(describe(update(idle(), intent::SetMode{Mode::chat}, mia()).effects), Lines{"store mode [chat]"});
  EXPECT_EQ(describe(update(idle(), intent::SetMode{Mode::chathistory}, mia(Mode::chat)).effects),
            Lines{"store mode [chathistory]"});
}

TEST(ConversationTest, RequestedReplyClearsTheLineAfterTheEngineCall) {
  ConversationState shown = idle();
  shown.latestResponse = "old reply";
  // This is the intent that a send posts back through "post reply requested". It must return no
  // effects, or handling it would start another request.
  const Transition t = update(shown, intent::ReplyRequested{}, mia());
  EXPECT_EQ(t.state.latestResponse, "");
  EXPECT_TRUE(t.state.showTypingIndicator);
  EXPECT_TRUE(t.effects.empty());
}

}  // namespace
}  // namespace velmora::ui::chat
