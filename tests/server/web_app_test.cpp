// The web app through real loopback connections: HTTP for files and
// uploads, WebSockets for pages.
#include "server/web_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/image_codec.h"
#include "platform/text.h"
#include "server/web_app_harness.h"
#include "support/file_bytes.h"
#include "support/hostile_pictures.h"
#include "support/recording_server.h"
#include "ui/chat/conversation.h"
#include "ui/setup/app_shell.h"

namespace velmora::server {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// True once at least `serial` replies have arrived and the typing indicator is off again. Both
// halves are needed, since a later turn may be running although an earlier reply already satisfies
// the count. Pass only state frames: the fields are indexed without a check that they exist.
bool isStateWithReply(const json& state, int serial) {
  return state["conversation"]["latestResponseSerial"].get<int>() >= serial &&
         !state["conversation"]["showTypingIndicator"].get<bool>();
}

// The items a page holds after applying one messages frame to `items`.
void apply(std::vector<json>& items, const json& frame) {
  // A frame marked as a reset replaces the whole list, so anything held before it is dropped. The
  // frame of an emptied conversation therefore leaves no items behind.
  if (frame.value("reset", false)) {
    items = frame["items"].get<std::vector<json>>();
    return;
  }
  for (const json& item : frame["upsert"]) {
    const auto index = item["index"].get<std::size_t>();
    // Upserts are placed by index, not by arrival. An item past the end grows the list first:
    // index 1 on an empty list makes two slots, with slot 0 null until its own item comes.
    if (index >= items.size()) items.resize(index + 1);
    items[index] = item;
  }
}

// A plain picture in one grey, encoded as JPEG. The buffer holds three bytes per pixel, so 8 by 8
// takes 192 bytes; the cast comes first so that the product is computed in std::size_t rather than
// int.
std::string jpegOf(int width, int height) {
  platform::image::Pixels pixels{width, height,
                                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 120)};
  return platform::image::encodeJpeg(pixels, 90).value();
}

// Follows one typed turn as a page sees it: the opening list, the state, then upserts until the
// reply is shown. The frames are applied as a page would apply them, so the end result shows that
// the upserts alone are enough to keep a page current.
TEST(WebAppTest, APageGetsTheStateAndSeesATypedTurnAsUpserts) {
  WebAppHarness app;
  // Without this the screen's first appearance would bring a reply of its own, and the counts and
  // indexes below would be off by one. It is set before the page sends its appearance.
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  ASSERT_TRUE(page->isOpen());
  // The list first, so the page lays the conversation out once, with it.
  const json reset = parsed(page->receive());
  // The first two frames are taken with plain receive, not with nextOfType, which skips other
  // types and would hide a wrong order.
  EXPECT_EQ(reset["type"], "messages");
  EXPECT_TRUE(reset["reset"].get<bool>());
  const json first = parsed(page->receive());
  EXPECT_EQ(first["type"], "state");
  EXPECT_EQ(first["root"], "conversation");
  EXPECT_EQ(first["conversation"]["agentName"], "Velmora");
  EXPECT_EQ(first["conversation"]["presentation"], "text");
  // rfind with position 0 looks at the start of the text only, so this is a prefix check. What
  // follows "v=" is left open.
  EXPECT_EQ(first["conversation"]["agentPicture"].get<std::string>().rfind("/pictures/Velmora?v=", 0), 0u);

  page->send(intent(1, "conversation.appeared"));
  EXPECT_EQ(nextOfType(*page, "ack")["id"], 1);
  page->send(intent(2, "conversation.inputEdited", {{"text", "Hello (waves) there"}}));
  page->send(intent(3, "conversation.sendTypedMessage"));
  // Everything the page receives until the reply is shown, applied in order.
  std::vector<json> items;
  apply(items, reset);
  json state;
  // `state` starts as null, and the is_object test must come first because isStateWithReply
  // indexes into the conversation. The loop ends on the first state that shows the reply.
  while (!state.is_object() || !isStateWithReply(state, 1)) {
    const json message = parsed(page->receive(60s));
    // A page that receives nothing within 60 seconds yields null here. The assertion then ends the
    // test, where the loop would otherwise go on waiting.
    ASSERT_TRUE(message.is_object());
    if (message["type"] == "state") state = message;
    if (message["type"] != "messages") continue;
    EXPECT_FALSE(message.contains("reset")) << "a typed turn never re-sends the list";
    apply(items, message);
  }
  EXPECT_EQ(state["conversation"]["inputText"], "");
  // The typed message and its reply, which shows that no opening line was added.
  EXPECT_EQ(state["conversation"]["messageCount"], 2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["role"], "user");
  EXPECT_EQ(items[0]["text"], "Hello (waves) there");
  // The text is split at the parentheses, which are dropped, while the spaces stay with the plain
  // parts: "Hello (waves) there" gives "Hello ", then "waves" marked p, then " there".
  EXPECT_EQ(items[0]["segments"], json::parse(R"([["n","Hello "],["p","waves"],["n"," there"]])"));
  EXPECT_FALSE(items[0]["canEdit"].get<bool>());
  EXPECT_EQ(items[1]["role"], "assistant");
  EXPECT_TRUE(items[1]["canEdit"].get<bool>());
  // The page's id for the reply is the stored one, which is what lets intents such as
  // conversation.saveEdit name a message.
  EXPECT_EQ(items[1]["id"], app.storedMessages()[1].id);
}

// Two pages are opened on one app. The preference for speaking first is left alone, so the first
// appearance brings an opening line, and the second appearance must bring nothing.
TEST(WebAppTest, SeveralTabsShareOneScreenThatAppearsFirstOnlyOnce) {
  WebAppHarness app;
  auto first = app.openPage();
  auto second = app.openPage();
  first->send(intent(1, "conversation.appeared"));
  // The first tab announced the appearance, but the reply is awaited on the second. This shows
  // that the state is shared, and it makes sure that the opening turn is over before the second
  // tab appears.
  ASSERT_TRUE(nextOfType(*second, "state", [](const json& s) { return isStateWithReply(s, 1); }).is_object());
  second->send(intent(1, "conversation.appeared"));
  EXPECT_EQ(nextOfType(*second, "ack")["id"], 1);
  // Only the first appearance of the screen spoke first: a second request
  // would have shown the typing indicator before the next intent's ack.
  second->send(intent(2, "conversation.dismissReview"));
  // Reads each frame up to the ack, the only point at which the absence of a second request can be
  // judged. A null frame, from a timeout, fails the assertion and ends the loop.
  while (true) {
    const json message = parsed(second->receive());
    ASSERT_TRUE(message.is_object());
    if (message["type"] == "ack") break;
    if (message["type"] == "state") {
      EXPECT_FALSE(message["conversation"]["showTypingIndicator"].get<bool>());
    }
  }
  // Exactly the one opening line. A second appearance that spoke would have added another message.
  EXPECT_EQ(app.storedMessages().size(), 1u);

  second->send(intent(3, "conversation.inputEdited", {{"text", "from the second tab"}}));
  second->send(intent(4, "conversation.sendTypedMessage"));
  // The check for "upsert" must come before the indexing, because list frames that are resets have
  // no such field and a const json may not be indexed by an absent key.
  const json seenByFirst = nextOfType(*first, "messages", [](const json& frame) {
    return frame.contains("upsert") && frame["upsert"][0]["text"] == "from the second tab";
  });
  ASSERT_TRUE(seenByFirst.is_object());
  // The opening line holds index 0, so the typed message is the second in the list.
  EXPECT_EQ(seenByFirst["upsert"][0]["index"], 1);
}

// Each tab sends the draft its own field shows, whatever another tab typed
// last; a message too long to send is refused to the tab that sent it, with
// the reason, and nothing (least of all an earlier draft) is sent instead.
TEST(WebAppTest, SendCarriesTheTabsOwnDraftAndAMessageTooLongIsRefused) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto first = app.openPage();
  auto second = app.openPage();
  first->send(intent(1, "conversation.appeared"));
  EXPECT_EQ(nextOfType(*first, "ack")["id"], 1);

  // Both tabs edit the one shared draft, and the second does so last. From here the app's own
  // draft is "stale", so a send that used it instead of the text it carries would show up in the
  // stored messages.
  first->send(intent(2, "conversation.inputEdited", {{"text", "the first tab's draft"}}));
  EXPECT_EQ(nextOfType(*first, "ack")["id"], 2);
  second->send(intent(1, "conversation.inputEdited", {{"text", "stale"}}));
  EXPECT_EQ(nextOfType(*second, "ack")["id"], 1);
  second->send(intent(2, "conversation.sendTypedMessage",
                      {{"text", std::string(ui::chat::kMaxTypedMessageBytes + 1, 'x')}}));
  const json refused = nextOfType(*second, "error");
  EXPECT_EQ(refused["id"], 2);
  // The limit is counted in bytes and is inclusive: the text is one byte over it, 10001 against
  // 10000.
  EXPECT_EQ(refused["message"], "This message is too long to send: it has 10001 bytes, at most 10000 can be sent.");

  second->send(intent(3, "conversation.sendTypedMessage", {{"text", "from the second tab"}}));
  // Each ack is awaited before the other tab sends. Frames on two connections have no order
  // between them, and the final comparison depends on the second tab's message coming first.
  EXPECT_EQ(nextOfType(*second, "ack")["id"], 3);
  first->send(intent(3, "conversation.sendTypedMessage", {{"text", "from the first tab"}}));
  EXPECT_EQ(nextOfType(*first, "ack")["id"], 3);
  // Two typed messages and a reply to each make four.
  ASSERT_TRUE(app.waitForStoredMessages(4));
  std::vector<std::string> typed;
  for (const store::Message& message : app.storedMessages()) {
    // Replies are left out, since only what the tabs typed is under test.
    if (message.role == store::MessageRole::user) typed.push_back(message.content);
  }
  EXPECT_EQ(typed, (std::vector<std::string>{"from the second tab", "from the first tab"}));
}

// Every frame a page receives until the ack or error of intent `id`.
std::vector<json> framesUntilAnswer(testing::WebSocketClient& page, int id) {
  // The answer itself is the last frame returned, and the ones before it are used up, so intents
  // on a page must be awaited in the order they were sent. Silence for 60 seconds ends the
  // collection early, and the last frame is then not the answer.
  std::vector<json> frames;
  while (true) {
    const json frame = parsed(page.receive(60s));
    if (!frame.is_object()) return frames;
    frames.push_back(frame);
    if ((frame["type"] == "ack" || frame["type"] == "error") && frame["id"] == id) return frames;
  }
}

// Keeps the frames of type "messages" in order. This covers all three shapes the tests meet:
// resets, upserts and pages of earlier messages.
std::vector<json> listFrames(const std::vector<json>& frames) {
  std::vector<json> lists;
  for (const json& frame : frames) {
    if (frame["type"] == "messages") lists.push_back(frame);
  }
  return lists;
}

// Walks a list of 450 messages backwards in pages of 200: first 250 to 449, then 50 to 249, then
// the remaining 0 to 49. A second tab stays open throughout to show which frames are sent to
// everyone and which only to the page that asked.
TEST(WebAppTest, ALongConversationOpensOnItsNewestMessagesAndTheAskingPageGetsEarlierOnes) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  // Written straight to the store before a page opens, because the app takes the conversation from
  // there when the first page comes.
  app.storeConversation(450);
  const auto stored = app.storedMessages();
  // The first page to open gets the newest messages as its first frame,
  // before its state and before its screen appears.
  auto page = app.openPage();
  // The predicate accepts anything, so this is the very first frame whatever its type. A wrong
  // order would then fail the type check below.
  const auto first = page->receiveUntil([](const testing::ReceivedMessage&) { return true; }, 60s);
  ASSERT_TRUE(first.has_value());
  const json tail = json::parse(first->data);
  EXPECT_EQ(tail["type"], "messages");
  EXPECT_EQ(tail["total"], 450);
  EXPECT_TRUE(tail["reset"].get<bool>());
  // The newest 200 of 450 start at 450 - 200 = 250. Position 199 in the frame is therefore message
  // 449, the last one stored.
  EXPECT_EQ(tail["from"], 250);
  ASSERT_EQ(tail["items"].size(), 200u);
  EXPECT_EQ(tail["items"][0]["index"], 250);
  EXPECT_EQ(tail["items"][199]["id"], stored[449].id);
  auto other = app.openPage();
  // The screen appearing loads the same list: nothing is sent again.
  page->send(intent(1, "conversation.appeared"));
  const auto appeared = framesUntilAnswer(*page, 1);
  ASSERT_EQ(appeared.back()["type"], "ack");
  EXPECT_TRUE(listFrames(appeared).empty());

  // Out of range: refused, and nothing is sent.
  page->send(intent(2, "messages.loadEarlier", {{"before", 0}}));
  page->send(intent(3, "messages.loadEarlier", {{"before", 451}}));
  const auto refusedZero = framesUntilAnswer(*page, 2);
  // "before" is exclusive and may equal the total, so 1 to 450 are valid here; 0 has nothing
  // before it and 451 lies past the end.
  EXPECT_EQ(refusedZero.back()["message"], "messages.loadEarlier: \"before\" must be between 1 and 450, not 0");
  const auto refusedPastEnd = framesUntilAnswer(*page, 3);
  EXPECT_EQ(refusedPastEnd.back()["type"], "error");
  EXPECT_TRUE(listFrames(refusedZero).empty());
  EXPECT_TRUE(listFrames(refusedPastEnd).empty());

  // An edit of a message the page has not loaded goes to every page as an
  // upsert (the page leaves it aside), and comes edited with its page.
  page->send(intent(4, "conversation.saveEdit", {{"id", stored[11].id}, {"text", "An edited old reply"}}));
  // Message 11 lies far below the loaded range, which starts at 250. It has an odd index, so
  // storeConversation made it a reply, the kind of message a page may edit.
  const auto edited = listFrames(framesUntilAnswer(*page, 4));
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0]["upsert"][0]["index"], 11);

  // Asks for what precedes the oldest message the page holds. The answer covers 250 - 200 = 50 up
  // to 249, so it meets the loaded range without a gap or an overlap.
  page->send(intent(5, "messages.loadEarlier", {{"before", 250}}));
  const auto earlier = listFrames(framesUntilAnswer(*page, 5));
  ASSERT_EQ(earlier.size(), 1u);
  // The missing reset flag matters: with it, a page would throw away the newer messages it already
  // shows.
  EXPECT_FALSE(earlier[0].contains("reset"));
  EXPECT_EQ(earlier[0]["from"], 50);
  ASSERT_EQ(earlier[0]["items"].size(), 200u);
  EXPECT_EQ(earlier[0]["items"][0]["index"], 50);
  EXPECT_EQ(earlier[0]["items"][199]["index"], 249);
  // Only 50 messages remain before index 50, so the page is cut short at 0 instead of reaching
  // below it.
  page->send(intent(6, "messages.loadEarlier", {{"before", 50}}));
  const auto second = listFrames(framesUntilAnswer(*page, 6));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["from"], 0);
  ASSERT_EQ(second[0]["items"].size(), 50u);
  // This frame starts at 0, so position and index are the same and the message edited above is at
  // position 11, carrying its new text.
  EXPECT_EQ(second[0]["items"][11]["id"], stored[11].id);
  EXPECT_EQ(second[0]["items"][11]["text"], "An edited old reply");

  // The other tab saw the edit but none of the pages asked for by the first.
  other->send(intent(1, "conversation.dismissReview"));
  // The harmless intent serves as a marker: whatever was sent to this tab earlier arrives before
  // its ack. A page of earlier messages has neither a reset nor an upsert, so one that strayed
  // here would fail the check.
  for (const json& frame : listFrames(framesUntilAnswer(*other, 1))) {
    EXPECT_TRUE(frame.contains("reset") || frame.contains("upsert")) << frame.dump();
  }
}

// Goes through onboarding in order, with one attempt to finish too early. The root in the state
// decides which screen's part is sent: the onboarding part disappears when the conversation takes
// over.
TEST(WebAppTest, AFreshInstallationOnboardsFirstThenShowsTheConversation) {
  // Leaves "showMessengerView" unset, which is how the app tells a fresh installation.
  WebAppHarness app({.pastOnboarding = false});
  auto page = app.openPage();
  const json first = nextOfType(*page, "state");
  EXPECT_EQ(first["root"], "onboarding");
  ASSERT_TRUE(first["onboarding"].is_object());
  EXPECT_EQ(first["onboarding"]["stage"], "chooseCharacter");
  EXPECT_FALSE(first.contains("settings"));

  page->send(intent(1, "onboarding.confirmCharacter"));
  page->send(intent(2, "onboarding.complete"));
  // nextOfType passes over the ack of intent 1, so the id has to be checked to know which intent
  // was refused.
  const json refused = nextOfType(*page, "error");
  EXPECT_EQ(refused["id"], 2) << "no nickname yet";
  page->send(intent(3, "onboarding.nameEdited", {{"text", "Sam"}}));
  page->send(intent(4, "onboarding.complete"));
  const json shown = nextOfType(*page, "state", [](const json& s) { return s["root"] == "conversation"; });
  ASSERT_TRUE(shown.is_object());
  EXPECT_FALSE(shown.contains("onboarding"));
  // Both values are read from the store, not from the page's state: the name and the finished
  // onboarding must still be there at the next start.
  EXPECT_EQ(app.prefs().textValue("userName", ""), "Sam");
  EXPECT_TRUE(app.prefs().boolValue("showMessengerView", false));

  // Sent unchecked because the harness holds ordinary frames to the page contract, and a name
  // outside it would fail the test before the app could answer.
  page->sendUnchecked(intent(5, "weather.forecast"));
  EXPECT_EQ(nextOfType(*page, "error")["message"], "unknown intent \"weather.forecast\"");
}

// Reads the log as one JSON value per line. A missing file gives an empty list, the same as an
// empty log, which is why the test checks separately that the file exists. A malformed line still
// counts as an event and then fails the field checks.
std::vector<json> analyticsEvents(const WebAppHarness& app) {
  std::ifstream in(app.paths().dataDir() / ui::setup::AnalyticsLog::kFileName);
  std::vector<json> events;
  for (std::string line; std::getline(in, line);) events.push_back(json::parse(line, nullptr, false));
  return events;
}

// The file is there from the start, but an event is written only when a page says that it was
// opened. The log is read after each page's ack, so the events are already on disk by then.
TEST(WebAppTest, TheAnalyticsLogIsOpenedAtStartAndEveryPageLoadLogsAppOpen) {
  WebAppHarness app;
  EXPECT_TRUE(std::filesystem::exists(app.paths().dataDir() / ui::setup::AnalyticsLog::kFileName))
      << "configured when the app starts";
  auto first = app.openPage();
  ASSERT_TRUE(nextOfType(*first, "state").is_object());
  EXPECT_TRUE(analyticsEvents(app).empty()) << "a connection alone is not an opened app";
  first->send(intent(1, "app.opened"));
  EXPECT_EQ(nextOfType(*first, "ack")["id"], 1);
  auto second = app.openPage();
  second->send(intent(1, "app.opened"));
  EXPECT_EQ(nextOfType(*second, "ack")["id"], 1);

  const std::vector<json> events = analyticsEvents(app);
  // One for each page that sent app.opened. The two connections themselves added nothing.
  ASSERT_EQ(events.size(), 2u);
  for (const json& event : events) {
    EXPECT_EQ(event["event"], "app_open");
    EXPECT_TRUE(event["time"].is_string());
  }
}

// Changes a setting, refuses a bad value, then resets the conversation in the two steps the app
// demands: character.requestReset first, character.confirmReset second.
TEST(WebAppTest, SettingsIntentsChangeTheSettingsAndAResetSendsTheEmptiedList) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  // Reading up to the first state also uses up the opening list, which is itself a reset. The wait
  // for a reset frame further down can therefore only match the one that the memory reset causes.
  const json first = nextOfType(*page, "state");
  ASSERT_TRUE(first["settings"].is_object());
  for (const char* screen : {"hub", "basic", "character", "voice", "advanced", "feedback"}) {
    EXPECT_TRUE(first["settings"][screen].is_object()) << screen;
  }
  page->send(intent(1, "basic.setMemoryLength", {{"memoryLength", 3}}));
  // The state it caused comes before the ack.
  const json longer = nextOfType(*page, "state", [](const json& s) {
    // The wait is for the state with the new value, not merely the next state, and it must arrive
    // before the ack is read; nextOfType discards what it skips.
    return s["settings"]["basic"]["memoryLength"] == 3;
  }, 5s);
  EXPECT_TRUE(longer.is_object());
  EXPECT_EQ(nextOfType(*page, "ack")["id"], 1);
  // The value has the wrong type, so it goes out unchecked and the refusal must come from the
  // settings screen.
  page->sendUnchecked(intent(2, "basic.setMemoryLength", {{"memoryLength", "forever"}}));
  EXPECT_EQ(nextOfType(*page, "error")["id"], 2);

  page->send(intent(3, "conversation.inputEdited", {{"text", "Remember this"}}));
  page->send(intent(4, "conversation.sendTypedMessage"));
  // The turn must be stored in full before the reset is tried. Otherwise a late reply could change
  // the counts that follow.
  ASSERT_TRUE(app.waitForStoredMessages(2));
  page->send(intent(5, "character.confirmReset"));
  EXPECT_EQ(nextOfType(*page, "error")["id"], 5) << "a reset that was not asked for";
  EXPECT_EQ(app.storedMessages().size(), 2u);
  page->send(intent(6, "character.requestReset"));
  page->send(intent(7, "character.confirmReset"));
  // The upserts of the typed turn may still be waiting in the connection. They carry no reset
  // flag, so the predicate passes over them.
  const json emptied = nextOfType(*page, "messages", [](const json& m) { return m.contains("reset"); });
  ASSERT_TRUE(emptied.is_object());
  EXPECT_EQ(emptied["total"], 0);
  EXPECT_TRUE(app.storedMessages().empty());
}

// After "Reset Memory" the typed words are in neither the preference file,
// its log nor the console, though all of them held them before.
TEST(WebAppTest, AResetLeavesTheConversationsWordsNowhereOnDiskOrInTheConsole) {
  // Words this unusual do not occur in anything else the app writes, so a hit in a file or in the
  // console can only come from the conversation.
  const std::string phrase = "Zephyrine kept the lighthouse on Quillon Rock";
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  ASSERT_TRUE(nextOfType(*page, "state").is_object());
  // The ids are 1 and 2 in the first turn, 11 and 12 in the second, and the store is awaited at 2
  // and then 4 messages. Waiting for each reply keeps one turn from running into the next.
  for (int turn = 0; turn < 2; ++turn) {
    page->send(intent(10 * turn + 1, "conversation.inputEdited",
                      {{"text", phrase + ", remember? " + std::to_string(turn)}}));
    page->send(intent(10 * turn + 2, "conversation.sendTypedMessage"));
    ASSERT_TRUE(app.waitForStoredMessages(2 * turn + 2));
  }
  // Searches the raw bytes of the database and of its write-ahead log, since SQLite can leave
  // deleted content in either after the rows are gone. It returns the names of the files with a
  // hit, so that a failure says where the words remain.
  const auto filesHolding = [&] {
    std::string found;
    for (const auto& file : {app.paths().preferences(), app.paths().dataDir() / "prefs.sqlite-wal"}) {
      if (testing::bytesOf(file).find(phrase) != std::string::npos) found += file.filename().string() + " ";
    }
    return found;
  };
  const auto consoleHolds = [&] {
    const auto lines = app.log().lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(phrase) != l.npos; });
  };
  // The phrase must be found before the reset. Without this and the next check, the searches
  // afterwards would pass even if they looked in the wrong place.
  ASSERT_NE(filesHolding(), "");
  ASSERT_TRUE(consoleHolds()) << "the prompts quote the conversation";

  page->send(intent(31, "character.requestReset"));
  page->send(intent(32, "character.confirmReset"));
  ASSERT_TRUE(nextOfType(*page, "messages", [](const json& m) { return m.contains("reset"); }).is_object());
  // The files are read only after the ack of the confirming intent, when the reset has been
  // carried out; the list frame alone does not mark its end.
  EXPECT_EQ(nextOfType(*page, "ack", [](const json& m) { return m["id"] == 32; })["id"], 32);
  EXPECT_EQ(filesHolding(), "");
  EXPECT_FALSE(consoleHolds());
  ASSERT_FALSE(app.log().lines().empty());
  // The note stands first because the lines before it were erased, and it tells a reader of the
  // console why the earlier ones are missing.
  EXPECT_EQ(app.log().lines().front(), "Reset Memory: the earlier console lines were erased with the conversation");
}

// Sends one bad message after another over a single connection, so each case also shows that the
// refusal before it left the connection usable. The limit is lowered to 1024 bytes to keep the
// oversized message small.
TEST(WebAppTest, BadIntentsAreAnsweredWithAnErrorAndChangeNothing) {
  WebAppHarness app({.options = {.intentLimit = 1024}});
  auto page = app.openPage();
  // Kept for the comparison at the end, where a newly opened page must get the same revision and
  // the same conversation.
  const json before = nextOfType(*page, "state");
  // The text alone is 2000 bytes, well over the limit of 1024. The message carries id 8, yet the
  // error has a null id, because a message this large is turned away before its id is read.
  const std::string tooLarge = intent(8, "conversation.inputEdited", {{"text", std::string(2000, 'x')}});
  const struct {
    std::string message;
    // Held as JSON rather than as a number so that a case can expect null, the id of an error that
    // could not be tied to an intent.
    json id;
    std::string error;
  } cases[] = {
      {"{not json", nullptr, "not a JSON object"},
      {intent(5, "launchRockets"), 5, "unknown intent \"launchRockets\""},
      {intent(6, "conversation.inputEdited", {{"text", 42}}), 6,
       "conversation.inputEdited: argument \"text\" must be a string"},
      {intent(7, "conversation.replayMessage", {{"id", "NO-SUCH-ID"}}), 7,
       "conversation.replayMessage: no message has the id \"NO-SUCH-ID\""},
      // A name no screen handles, whatever its prefix; arguments a screen refuses.
      {intent(10, "weather.forecast"), 10, "unknown intent \"weather.forecast\""},
      {intent(11, "conversation.launchRockets"), 11, "unknown intent \"conversation.launchRockets\""},
      {intent(12, "basic.setVolume", {{"value", "loud"}}), 12, "basic.setVolume: argument \"value\" must be a number"},
      {intent(13, "messages.loadEarlier"), 13, "messages.loadEarlier: missing argument \"before\""},
      {intent(14, "messages.loadEarlier", {{"before", -200}}), 14,
       "messages.loadEarlier: argument \"before\" must be a message index"},
      {intent(15, "messages.loadEarlier", {{"before", "200"}}), 15,
       "messages.loadEarlier: argument \"before\" must be a message index"},
      {intent(16, "messages.loadEarlier", {{"before", 200.5}}), 16,
       "messages.loadEarlier: argument \"before\" must be a message index"},
      {tooLarge, nullptr, "The message is too large: " + std::to_string(tooLarge.size()) + " bytes, at most 1024."},
  };
  // nextOfType skips any other frame, so each error is matched to the message just sent. Only the
  // first 60 characters are printed on failure, which keeps the oversized case readable.
  for (const auto& c : cases) {
    page->sendUnchecked(c.message);
    const json error = nextOfType(*page, "error");
    EXPECT_EQ(error["id"], c.id) << c.message.substr(0, 60);
    EXPECT_EQ(error["message"], c.error) << c.message.substr(0, 60);
  }
  // Binary frames carry the audio of a voice capture. None was started by this page, so the bytes
  // are dropped with an error that has no intent to refer to.
  page->sendBinary("audio without a capture");
  EXPECT_EQ(nextOfType(*page, "error")["message"],
            "No voice capture of this page is running; the audio was dropped.");
  // The connection lives on and the state is what it was.
  page->send(intent(9, "conversation.dismissReview"));
  EXPECT_EQ(nextOfType(*page, "ack")["id"], 9);
  // The page never announced that its screen appeared, so no opening line was asked for either,
  // and the store must be empty.
  EXPECT_TRUE(app.storedMessages().empty());
  auto again = app.openPage();
  const json after = nextOfType(*again, "state");
  // An equal revision is the stronger check: a change that was made and then undone could leave
  // the same conversation but would still have moved the number on.
  EXPECT_EQ(after["rev"], before["rev"]);
  EXPECT_EQ(after["conversation"], before["conversation"]);
}

// A page can only hand the screen well-formed text: bytes that are not UTF-8
// and escapes of half a surrogate pair are refused before the screen sees
// them (an error, or the connection closed for a text frame that is not
// UTF-8), and the turns after them are stored as usual.
TEST(WebAppTest, TextThatIsNotUtf8NeverReachesTheStoreAndLaterTurnsAreStored) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  // The first text has the single byte E9, which in UTF-8 opens a three-byte sequence but is
  // followed by a space. The others escape one half of a surrogate pair, first the high and then
  // the low, which stands for no character by itself.
  const std::string illFormed[] = {
      std::string(R"({"type":"intent","id":2,"name":"conversation.inputEdited","args":{"text":"caf)") + "\xE9" +
          R"( here"}})",
      R"({"type":"intent","id":2,"name":"conversation.inputEdited","args":{"text":"half \ud800 a pair"}})",
      R"({"type":"intent","id":2,"name":"conversation.saveEdit","args":{"id":"X","text":"\udc80"}})",
  };
  // Each text gets a page of its own, because the app may close the connection over it.
  for (const std::string& message : illFormed) {
    auto page = app.openPage();
    ASSERT_TRUE(nextOfType(*page, "state").is_object());
    page->sendUnchecked(message);
    // A valid intent follows at once. Its ack marks the point by which a refusal must have come,
    // and sending with no draft shows that nothing of the bad text was kept as one.
    page->send(intent(3, "conversation.sendTypedMessage"));
    bool refused = false;
    while (const auto received = page->receive()) {
      const json answer = parsed(received);
      // The null id shows that the message was refused as a whole, before it was taken for intent
      // 2.
      if (answer.value("type", "") == "error" && answer["id"].is_null()) refused = true;
      if (answer.value("type", "") == "ack" && answer["id"] == 3) break;
    }
    // Either outcome is accepted. The zero timeout only asks whether the connection is already
    // closed, since the loop above has waited long enough.
    EXPECT_TRUE(refused || page->waitForClose(0ms).has_value()) << message;
  }
  EXPECT_TRUE(app.storedMessages().empty());

  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  page->send(intent(4, "conversation.inputEdited", {{"text", "caf\u00e9 here, \u00bfs\u00ed?"}}));
  page->send(intent(5, "conversation.sendTypedMessage"));
  ASSERT_TRUE(app.waitForStoredMessages(2));
  const auto stored = app.storedMessages();
  // The accented text comes back byte for byte, so the check for UTF-8 does not refuse or alter
  // what is merely not ASCII.
  EXPECT_EQ(stored[0].content, "caf\u00e9 here, \u00bfs\u00ed?");
  for (const auto& message : stored) EXPECT_TRUE(platform::text::isValidUtf8(message.content)) << message.content;
}

// A reply the page shows while its save failed must not look stored: the
// state says why until a later save, which carries the earlier turn too.
TEST(WebAppTest, APageIsToldWhileTheConversationCannotBeSavedAndNothingIsLost) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  ASSERT_TRUE(nextOfType(*page, "ack", [](const json& m) { return m["id"] == 1; }).is_object());
  // Types and sends one message and returns the first state after its reply in which no call is
  // running. It uses two ids, `id` and `id + 1`, which is why the calls below pass 2 and 4.
  const auto savedAfter = [&](int id, const std::string& text) {
    page->send(intent(id, "conversation.inputEdited", {{"text", text}}));
    page->send(intent(id + 1, "conversation.sendTypedMessage"));
    // The reply has come when the page gets its message.
    EXPECT_TRUE(nextOfType(*page, "messages", [](const json& m) {
                  // value() supplies an empty array for list frames without upserts, so they count
                  // as having no reply instead of being indexed by a key they lack.
                  for (const json& item : m.value("upsert", json::array())) {
                    if (item["role"] == "assistant") return true;
                  }
                  return false;
                }).is_object());
    // The frames up to the reply are used up by now, so an idle state from before the turn cannot
    // be mistaken for the one after it.
    return nextOfType(*page, "state", [](const json& m) { return !m["conversation"]["isAPICallInProgress"]; });
  };

  // The failure is set on the app's view of the store, while storedMessages reads through the
  // harness's own. The test thus sees what really reached the store, not what the app believes it
  // saved.
  app.appStoreFaults().failWritesOf("messagesWith");
  const json failing = savedAfter(2, "first, while the disk is failing");
  ASSERT_TRUE(failing.is_object());
  EXPECT_TRUE(failing["conversation"]["saveError"].is_string()) << failing.dump();
  // The page shows the reply although nothing of the turn is stored, which is exactly the
  // situation that saveError has to tell it about.
  EXPECT_TRUE(app.storedMessages().empty());

  app.appStoreFaults().failWritesOf("");
  const json working = savedAfter(4, "second, once it works again");
  ASSERT_TRUE(working.is_object());
  EXPECT_TRUE(working["conversation"]["saveError"].is_null()) << working.dump();
  std::vector<std::string> stored;
  for (const auto& message : app.storedMessages()) stored.push_back(message.content);
  // Two turns of two messages each, though only the second was saved without an error: a save
  // writes the conversation as it stands, so it makes up for the one that failed. Typed messages
  // are at 0 and 2, replies at 1 and 3.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0], "first, while the disk is failing");
  EXPECT_EQ(stored[2], "second, once it works again");
}

TEST(WebAppTest, ADroppedPageLosesNothingAndAReconnectingPageGetsTheCurrentState) {
  // The model answers slowly, so the page is gone while the turn is in flight.
  gateway::Environment none;
  // The gateway, the client and the model server are declared before the app, so they are
  // destroyed after it. The handler uses them by reference and a turn may still need them while
  // the app is stopping.
  auto offline = gateway::EmbeddedGateway::start(none).value();
  auto http = platform::makeCurlHttpClient();
  testing::RecordingServer slowModel;
  slowModel.setHandler(
      [&](const platform::ServerRequest& request) {
        platform::HttpRequest forwarded{offline->modelUrl(), "POST", request.headers, request.body};
        // Keeps just the two headers the gateway needs. Others, such as Host or Content-Length,
        // describe the first connection and would be wrong on the forwarded one, for which the
        // client sets its own.
        std::erase_if(forwarded.headers, [](const auto& header) {
          return header.first != "X-API-Service" && header.first != "Content-Type";
        });
        std::promise<platform::HttpResult> answered;
        auto result = answered.get_future();
        http->send(std::move(forwarded), [&answered](platform::HttpResult r) { answered.set_value(std::move(r)); });
        // Blocks the handler until the gateway has answered. This also keeps the promise alive for
        // as long as the callback, which holds it by reference, may still run.
        auto response = result.get();
        if (!response) return platform::ServerResponse{502, {}, ""};
        return platform::ServerResponse{static_cast<int>(response.value().status), {}, response.value().body};
      },
      300ms);
  WebAppHarness app({.modelGateway = slowModel.url()});
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  {
    auto page = app.openPage();
    page->send(intent(1, "conversation.appeared"));
    page->send(intent(2, "conversation.inputEdited", {{"text", "are you there?"}}));
    page->send(intent(3, "conversation.sendTypedMessage"));
    // The ack tells that the message was accepted, not that the reply has come. With the model's
    // delay of 300 ms the page is gone while the app is still waiting for it.
    ASSERT_EQ(nextOfType(*page, "ack", [](const json& ack) { return ack["id"] == 3; })["id"], 3);
  }  // the tab is closed mid-turn
  // The message and its reply are both stored with no page connected, so the turn belongs to the
  // app and not to the connection that began it.
  ASSERT_TRUE(app.waitForStoredMessages(2));
  const auto stored = app.storedMessages();
  EXPECT_EQ(stored[0].content, "are you there?");
  EXPECT_EQ(stored[1].role, store::MessageRole::assistant);

  auto returning = app.openPage();
  const json list = nextOfType(*returning, "messages");
  ASSERT_TRUE(list["reset"].get<bool>());
  ASSERT_EQ(list["items"].size(), 2u);
  const json state = nextOfType(*returning, "state");
  EXPECT_FALSE(state["conversation"]["showTypingIndicator"].get<bool>());
  // The reply was counted while nobody watched, so a returning page finds the turn finished and
  // not still running.
  EXPECT_EQ(state["conversation"]["latestResponseSerial"], 1);
  EXPECT_EQ(list["items"][1]["id"], stored[1].id);
}

// A state whose conversation shows a failed turn (or, with `reason` empty,
// none any more and the reply in place).
bool isStateWithFailure(const json& message, const std::string& reason) {
  // Lets the predicate be used on any frame: acks and lists are turned away here, before the
  // conversation they do not have is indexed.
  if (message.value("type", "") != "state") return false;
  const json& conversation = message["conversation"];
  if (conversation["showTypingIndicator"].get<bool>()) return false;
  // An absent failure is null in the state, so the object check must come before its reason is
  // read.
  return conversation["failedTurn"].is_object() && conversation["failedTurn"]["reason"] == reason;
}

TEST(WebAppTest, AReplyThatDoesNotComeKeepsTheMessageAndTryAgainBringsIt) {
  // Atomic because the handler reads it on the model server's thread while the test sets it from
  // its own.
  std::atomic<bool> modelUp{false};
  testing::RecordingServer model;
  model.setHandler([&](const platform::ServerRequest&) {
    if (!modelUp) return platform::ServerResponse{500, {}, R"({"error":{"message":"upstream down"}})"};
    return platform::ServerResponse{
        200, {}, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"(smiles) Back again."},)"
                 R"("finish_reason":"stop"}]})"};
  });
  WebAppHarness app({.modelGateway = model.url()});
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  page->send(intent(2, "conversation.inputEdited", {{"text", "are you there?"}}));
  page->send(intent(3, "conversation.sendTypedMessage"));
  const json failed = nextOfType(*page, "state", [](const json& m) { return isStateWithFailure(m, "noAnswer"); });
  ASSERT_TRUE(failed.is_object()) << "the turn ends";
  EXPECT_EQ(failed["conversation"]["statusText"], "Listening...");
  EXPECT_EQ(failed["conversation"]["latestResponse"], "");
  // The typed message stays in the list by itself, so trying again needs nothing typed anew.
  EXPECT_EQ(failed["conversation"]["messageCount"], 1);
  ASSERT_EQ(app.storedMessages().size(), 1u) << "no empty bubble is stored";
  EXPECT_EQ(app.storedMessages()[0].content, "are you there?");

  // Another tab sees the same failure; its Try again asks once more.
  auto other = app.openPage();
  // The second tab opened after the failure, so it can only know of it from its first state. The
  // failure is part of the shared state and not a message sent once to the tab that asked.
  EXPECT_TRUE(isStateWithFailure(nextOfType(*other, "state"), "noAnswer"));
  modelUp = true;
  other->send(intent(1, "conversation.retryTurn"));
  // The second tab asked again, but the reply is awaited on the first, which must see the failure
  // disappear as well.
  const json replied = nextOfType(*page, "state", [](const json& m) { return isStateWithReply(m, 1); });
  ASSERT_TRUE(replied.is_object());
  EXPECT_TRUE(replied["conversation"]["failedTurn"].is_null());
  const auto stored = app.storedMessages();
  // Trying again asks for a reply to the message already stored. Had it sent the text afresh,
  // there would be three messages.
  ASSERT_EQ(stored.size(), 2u) << "the message is not stored twice";
  EXPECT_EQ(stored[0].content, "are you there?");
  EXPECT_EQ(stored[1].content, "(smiles) Back again.");
}

TEST(WebAppTest, AnOwnKeyThatIsMissingOrRefusedEndsTheTurnAtOnceUntilTheSettingIsFixed) {
  testing::RecordingServer model;
  // This model answers each request with success, so a failed turn can only come from the app's
  // own check of the key.
  model.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{
        200, {}, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Hi!"},"finish_reason":"stop"}]})"};
  });
  // One way for the user's own key to be unusable, the reason the page must be given, and the
  // change to the settings that puts it right. The first case is fixed by no longer using an own
  // key, the second by storing a longer one.
  struct Case {
    std::string key;
    std::string reason;
    std::function<void(platform::PreferenceStore&)> fix;
  };
  const Case cases[] = {
      {"", "ownKeyMissing",
       [](platform::PreferenceStore& prefs) { ASSERT_TRUE(prefs.setValue("useMyKey", false).ok()); }},
      {"sk-short", "ownKeyRefused",
       [](platform::PreferenceStore& prefs) {
         ASSERT_TRUE(prefs.setValue("myAPIKey", "sk-" + std::string(48, 'k')).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    WebAppHarness app({.modelGateway = model.url()});
    ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
    ASSERT_TRUE(app.prefs().setValue("useMyKey", true).ok());
    ASSERT_TRUE(app.prefs().setValue("myAPIKey", c.key).ok());
    // The model server is shared by the cases and has already answered the first when the second
    // begins. Only the difference from this count says whether a request was sent.
    const std::size_t requestsBefore = model.requestCount();
    auto page = app.openPage();
    page->send(intent(1, "conversation.appeared"));
    page->send(intent(2, "conversation.inputEdited", {{"text", "hello"}}));
    page->send(intent(3, "conversation.sendTypedMessage"));
    ASSERT_TRUE(nextOfType(*page, "state", [&](const json& m) { return isStateWithFailure(m, c.reason); }).is_object());
    EXPECT_EQ(model.requestCount(), requestsBefore) << "nothing is sent without a usable key";
    EXPECT_EQ(app.storedMessages().size(), 1u);

    // The setting is changed while the app is running and it is not restarted, so the key has to
    // be looked up anew for each turn.
    c.fix(app.prefs());
    page->send(intent(4, "conversation.inputEdited", {{"text", "hello again"}}));
    page->send(intent(5, "conversation.sendTypedMessage"));
    const json replied = nextOfType(*page, "state", [](const json& m) { return isStateWithReply(m, 1); });
    ASSERT_TRUE(replied.is_object()) << "the very next message works";
    EXPECT_TRUE(replied["conversation"]["failedTurn"].is_null());
    // The unanswered "hello", then "hello again" and its reply at index 2. The failed turn left
    // its message but no empty reply.
    ASSERT_EQ(app.storedMessages().size(), 3u);
    EXPECT_EQ(app.storedMessages()[2].content, "Hi!");
  }
}

// A browser lets any site try to connect to a loopback port, so the app must tell its own page by
// the Host and Origin headers. The same rule is tried on plain requests, on WebSockets and on
// uploads.
TEST(WebAppTest, RefusesForeignHostsAndOriginsAndSendsNoCorsHeaders) {
  WebAppHarness app;
  const auto page = app.request("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(platform::findHeader(page.headers, "Content-Security-Policy"), nullptr);
  for (const auto& [name, value] : page.headers) EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << name;

  // Two of these names contain the app's own address or a local name as their beginning, so
  // comparing only the start of the host would let them in.
  for (const std::string host : {"evil.example", "127.0.0.1.evil.example:80", "localhost.evil.example"}) {
    const auto refused = app.request("GET", "/", {{"Host", host}});
    EXPECT_EQ(refused.status, 403) << host;
    EXPECT_NE(platform::findHeader(refused.headers, "Content-Security-Policy"), nullptr) << host;
    // Here the Origin agrees with the Host, as it would for a page served under that name.
    // Agreement between the two is therefore not enough: the host itself has to be the app's own.
    auto socket = std::make_unique<testing::WebSocketClient>(
        app.port(), testing::WebSocketHandshake{"/ws", {{"Host", host}, {"Origin", "http://" + host}}});
    EXPECT_FALSE(socket->isOpen()) << host;
    EXPECT_EQ(socket->refusedStatus(), 403) << host;
  }
  // A browser sends "null" for a page without an origin of its own, such as a sandboxed frame. The
  // last one has the right address but another port, which makes it a different origin.
  for (const std::string origin : {"http://evil.example", "null", "http://127.0.0.1:1"}) {
    auto socket = std::make_unique<testing::WebSocketClient>(app.port(),
                                                             testing::WebSocketHandshake{"/ws", {{"Origin", origin}}});
    EXPECT_EQ(socket->refusedStatus(), 403) << origin;
    const auto upload = app.request("POST", "/api/picture?name=Velmora", {{"Origin", origin}}, jpegOf(8, 8));
    EXPECT_EQ(upload.status, 403) << origin;
  }
  // A handshake without an Origin is refused too, so leaving the header out is no way around the
  // check.
  auto noOrigin = std::make_unique<testing::WebSocketClient>(app.port(), testing::WebSocketHandshake{});
  EXPECT_EQ(noOrigin->refusedStatus(), 403);
  // The encoded slash would decode to a path that climbs out of the audio folder to the preference
  // database. It is answered as not found.
  EXPECT_EQ(app.request("GET", "/audio/..%2Fprefs.sqlite").status, 404);
  EXPECT_EQ(app.request("GET", "/sounds/female-breath.mp3").status, 200);
  // The uploads refused above were valid pictures, so this shows that the Origin was judged before
  // anything was written.
  EXPECT_FALSE(std::filesystem::exists(app.paths().documents() / "velmora.jpg"));
}

// Plays two sessions against each other: the owner, who switches the lock on and stays unlocked,
// and a stranger, who gets the page's files but nothing of the user's until the passcode is given.
// The cookie is what tells them apart.
TEST(WebAppTest, TheLockAtTheDoorLetsALockedSessionReachOnlyThePageUntilItUnlocks) {
  WebAppHarness app;
  const auto first = app.request("GET", "/");
  const std::string owner = sessionCookie(first);
  ASSERT_FALSE(owner.empty());
  EXPECT_NE(platform::findHeader(first.headers, "Set-Cookie")->find("HttpOnly; SameSite=Strict"), std::string::npos);
  const platform::HttpHeaders ownerHeaders{{"Cookie", owner}, {"Origin", app.origin()}};
  // The cookie is valid here, but the request comes from another site, and the cookie alone must
  // not be enough to switch the lock on. The same request from the app's own origin succeeds next.
  EXPECT_EQ(app.request("POST", "/api/lock/enable", {{"Cookie", owner}, {"Origin", "http://evil.example"}},
                        R"({"passcode":"2468"})").status, 403);
  EXPECT_EQ(app.request("POST", "/api/lock/enable", ownerHeaders, R"({"passcode":"2468"})").status, 200);
  EXPECT_TRUE(app.openPage({{"Cookie", owner}})->isOpen()) << "the session that switched the lock on stays open";

  // Sent without a cookie, so the app opens a new session, and a new session starts locked now
  // that the lock is on.
  const auto stranger = app.request("GET", "/");
  EXPECT_EQ(stranger.status, 200) << "the page's own files reach a locked session";
  const std::string other = sessionCookie(stranger);
  ASSERT_FALSE(other.empty());
  const platform::HttpHeaders otherHeaders{{"Cookie", other}, {"Origin", app.origin()}};
  // The script has to load while locked, or the page could not show the form that unlocks it.
  EXPECT_EQ(app.request("GET", "/assets/index-1a2b.js", otherHeaders).status, 200);
  for (const std::string path : {"/pictures/velmora", "/sounds/female-breath.mp3", "/audio/reply.mp3"}) {
    const auto refused = app.request("GET", path, otherHeaders);
    // The answer is 401 even for a reply that the test never made, so a locked session does not
    // learn from the status which files exist.
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_NE(platform::findHeader(refused.headers, "Content-Security-Policy"), nullptr) << path;
  }
  EXPECT_EQ(app.request("POST", "/api/picture?name=Velmora", otherHeaders, jpegOf(8, 8)).status, 401);
  EXPECT_EQ(app.openPage({{"Cookie", other}})->refusedStatus(), 401);
  EXPECT_EQ(app.openPage()->refusedStatus(), 401) << "a request without a session is a new, locked one";

  EXPECT_EQ(app.request("POST", "/api/lock/unlock", otherHeaders, R"({"passcode":"1357"})").status, 403);
  // A wrong passcode leaves the session locked; the 403 before it is not only a matter of the
  // answer's status.
  EXPECT_EQ(app.openPage({{"Cookie", other}})->refusedStatus(), 401);
  EXPECT_EQ(app.request("POST", "/api/lock/unlock", otherHeaders, R"({"passcode":"2468"})").status, 200);
  // The same cookie now passes. Unlocking changes the standing of the existing session and the
  // browser needs no new one.
  auto unlocked = app.openPage({{"Cookie", other}});
  EXPECT_TRUE(unlocked->isOpen());
  EXPECT_FALSE(nextOfType(*unlocked, "state").is_null());
  EXPECT_EQ(app.request("GET", "/pictures/velmora", otherHeaders).status, 200);
  // The passcode went through several requests, both to switch the lock on and to open it, and no
  // console line may hold it.
  for (const std::string& line : app.log().lines()) EXPECT_EQ(line.find("2468"), std::string::npos) << line;
}

// First sends uploads that must be refused without leaving a file, then one good picture, which is
// followed to its address and into the state of a page that was already open.
TEST(WebAppTest, APhotoIsStoredReEncodedAndShownWithANewVersion) {
  WebAppHarness app({.options = {.pictureLimit = 64 << 10}});
  auto page = app.openPage();
  // The address of the picture the app comes with, kept so that the state after the upload can be
  // recognised by having a different one.
  const std::string shipped = nextOfType(*page, "state")["conversation"]["agentPicture"];
  const platform::HttpHeaders own{{"Origin", app.origin()}};

  const struct {
    std::string target;
    std::string body;
    // The status tells the page what was wrong: 415 for bytes that are not a usable picture,
    // including a JPEG cut off at 300 bytes, 413 for one that is too large, and 400 for a missing
    // or unusable name. The 70 KiB body is over the limit of 64 KiB set above, while 10000 by
    // 10000 is refused for its claimed dimensions.
    long status;
  } refused[] = {
      {"/api/picture?name=Velmora", "plain text, not a picture", 415},
      {"/api/picture?name=Velmora", "GIF89a\x01\x00\x01\x00", 415},
      {"/api/picture?name=Velmora", std::string(70 << 10, 'x'), 413},
      {"/api/picture?name=Velmora", testing::jpegClaiming(jpegOf(16, 16), 10000, 10000), 413},
      {"/api/picture?name=Velmora", testing::scanBomb(2048, 2048, 2000), 413},
      {"/api/picture?name=Velmora", jpegOf(64, 64).substr(0, 300), 415},
      {"/api/picture?name=..%2Fprefs", jpegOf(8, 8), 400},
      {"/api/picture", jpegOf(8, 8), 400},
  };
  for (const auto& c : refused) {
    const auto answer = app.request("POST", c.target, own, c.body);
    EXPECT_EQ(answer.status, c.status) << c.target;
    const json error = json::parse(answer.body, nullptr, false);
    // Each refusal has to carry its reason as JSON text, so the page has something to show the
    // user.
    EXPECT_TRUE(error.contains("error") && error["error"].is_string()) << answer.body;
  }
  // Checked before the good upload, since that one creates this very file.
  EXPECT_FALSE(std::filesystem::exists(app.paths().documents() / "velmora.jpg"));

  const std::string upload = jpegOf(64, 64);
  const auto stored = app.request("POST", "/api/picture?name=Velmora", own, upload);
  ASSERT_EQ(stored.status, 200) << stored.body;
  const std::string url = json::parse(stored.body)["url"];
  const auto picture = app.request("GET", url);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(*platform::findHeader(picture.headers, "Content-Type"), "image/jpeg");
  // The bytes differ although the upload was a sound JPEG: the app decodes it and writes its own
  // encoding, so nothing else that came in the file is kept.
  EXPECT_NE(picture.body, upload) << "never stored as it came";
  EXPECT_TRUE(platform::image::decode(picture.body).ok());

  // States from before the upload still show the old picture and are passed over. The wait ends at
  // the first one with another address.
  const json state = nextOfType(*page, "state", [&](const json& s) {
    return s["conversation"]["agentPicture"] != shipped;
  });
  // The open page is given the same address as the uploader got in the answer. Its version part is
  // new, so a browser does not go on showing the cached old picture.
  EXPECT_EQ(state["conversation"]["agentPicture"], url);
}

}  // namespace
}  // namespace velmora::server
