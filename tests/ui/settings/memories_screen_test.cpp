// The Memories screen and "Why it remembered" on the manual queue, over the
// real engine against the embedded offline gateway: pages of the list, the
// word filter, the search by meaning with the engine's own scores,
// forgetting after a confirmation (also while another writer forgets), and
// the recall of a reply.
#include "ui/settings/memories_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/recall_log.h"
#include "engine/work_tracker.h"
#include "gateway/embedded_gateway.h"
#include "platform/text.h"
#include "settings/preference_field.h"
#include "support/test_platform.h"

namespace velmora::ui::settings {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using services::EmbeddingData;
using services::fromReferenceSeconds;

// The time of the oldest stored memory; the helpers place later ones at 60-second steps from here.
constexpr double kFirstMemory = 726000000.0;  // reference seconds

// Drives the screen and engine through a queue that runs only when a test says so. Work the engine
// starts is counted by the tracker, so a test can wait until it has finished before looking at the
// screen.
class MemoriesScreenTest : public ::testing::Test {
 protected:
  MemoriesScreenTest() { platform::text::setLocalTimeZone("UTC"); }
  // Runs before any member is destroyed, so unfinished engine work does not reach a screen, agent
  // or gateway that is already gone.
  ~MemoriesScreenTest() override { settle(); }

  std::string key() { return agent_.settings().memoriesKey(); }
  engine::MemoryArchive& archive() { return agent_.memoryStream().archive(); }

  // The vector the offline gateway gives `text`, through the engine's client.
  std::vector<float> embed(const std::string& text) {
    // The callback refers to this local promise. That holds because get() below does not return
    // before the callback has delivered its answer.
    std::promise<services::EmbeddingResult> answer;
    agent_.openAIEmbeddingAPI().requestEmbedding(text, std::nullopt, 0.0f,
                                                 [&](services::EmbeddingResult r) { answer.set_value(std::move(r)); });
    // Blocks without running the manual queue, so the answer has to arrive independently of it;
    // work that needed that queue would wait here forever.
    auto result = answer.get_future().get();
    EXPECT_TRUE(result.ok());
    // An empty vector after a failure lets the caller go on to its own checks, with the failure
    // already recorded.
    return result.ok() ? result.value().vector : std::vector<float>{};
  }

  // `count` memories a minute apart ("memory 0" the oldest), every third
  // about cats; one small vector for all, which only the search reads.
  void storeNumbered(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // Numbers divisible by three are about cats: of 120 memories that is 0, 3 and so on up to
      // 117, 40 in all.
      const std::string text = "memory " + std::to_string(i) + (i % 3 == 0 ? " about the cats" : " about work");
      archive().appendMemory(EmbeddingData{text, {1.0f, 0.0f}, fromReferenceSeconds(kFirstMemory + 60.0 * i), 0.25f},
                             key());
    }
  }

  // Stores texts with the vectors the gateway gives them, so a search by meaning has something
  // real to compare. Importance rises with the position, 0.0, 0.1, 0.2 and so on, so the entries
  // differ in that as well.
  void storeEmbedded(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      archive().appendMemory(
          EmbeddingData{texts[i], embed(texts[i]), fromReferenceSeconds(kFirstMemory + 60.0 * i), 0.1f * i}, key());
    }
  }

  // Delivers an intent on the main queue and runs it before returning. The posted task refers to
  // this function's locals, so it must not be left waiting in the queue.
  platform::Status handle(std::string_view name, json args = json::object()) {
    platform::Status handled = platform::okStatus();
    platform_.mainQueue.post([&] { handled = screen_.handle(name, args); });
    base_.queue.runPending();
    return handled;
  }

  void settle() {
    // Real time, not the fixed time of the test platform, which could not end the wait. The limit
    // turns work that never finishes into a failure instead of a hang.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (tracker_.outstanding() > 0 && std::chrono::steady_clock::now() < giveUp) {
      base_.queue.runPending();
      // Pauses briefly for a task from another thread, so the loop neither spins nor misses
      // answers posted after the queue was emptied.
      base_.queue.waitForTask(10ms);
    }
    ASSERT_EQ(tracker_.outstanding(), 0u);
  }

  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    // Kept in a variable because the loop below refers into it. Looping directly over a temporary
    // snapshot's items would, before C++23, read from an object already destroyed.
    const json snapshot = screen_.snapshot();
    for (const json& item : snapshot["items"]) texts.push_back(item["text"].get<std::string>());
    return texts;
  }

  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    // Asks the archive instead of the screen, with no filter and no limit, so a test can compare
    // what is stored with what is shown.
    const auto page = archive().memoryPage(key(), "", 0, SIZE_MAX);
    for (const auto& entry : page.value().entries) ids.push_back(entry.id);
    return ids;
  }

  // Each member below is built from earlier ones: the tracker wraps this platform, the agent uses
  // the tracked platform and the gateway's address, and the screen uses both platform and agent.
  // Keep that order. A fixed start time and seed make the runs repeatable.
  velmora::testing::TestPlatform base_{{.start = std::chrono::sys_days{std::chrono::January / 5 / 2024} + 15h,
                                        .seed = 7}};
  std::unique_ptr<gateway::EmbeddedGateway> gateway_ = gateway::EmbeddedGateway::start({}).value();
  engine::WorkTracker tracker_{base_.platform()};
  platform::Platform platform_ = tracker_.platform();
  engine::GenerativeAgent agent_{platform_, gateway_->modelUrl()};
  MemoriesScreen screen_{platform_, agent_};
};

TEST_F(MemoriesScreenTest, TheListComesNewestFirstFiftyAtATimeAndTheWordsNarrowIt) {
  json empty = screen_.snapshot();
  EXPECT_EQ(empty["total"], 0);
  EXPECT_EQ(empty["items"], json::array());
  EXPECT_FALSE(empty["unreadable"].get<bool>());

  storeNumbered(120);
  ASSERT_TRUE(handle("memories.opened").ok());
  json first = screen_.snapshot();
  EXPECT_EQ(first["total"], 120);
  // A page is 50 entries, so the first one runs from memory 119 down to memory 70.
  ASSERT_EQ(first["items"].size(), kMemoriesPage);
  EXPECT_EQ(first["items"][0]["text"], "memory 119 about work");
  EXPECT_EQ(first["items"][0]["date"], platform::text::minuteStamp(fromReferenceSeconds(kFirstMemory + 60.0 * 119)));
  EXPECT_EQ(first["items"][0]["importance"], "0.25");
  EXPECT_EQ(first["items"][49]["text"], "memory 70 about work");
  EXPECT_TRUE(first["hasMore"].get<bool>());

  // Asking for more lengthens the list instead of replacing it: 50, then 100, then the 120 there
  // are, after which hasMore is false.
  ASSERT_TRUE(handle("memories.more").ok());
  EXPECT_EQ(screen_.snapshot()["items"].size(), 100u);
  ASSERT_TRUE(handle("memories.more").ok());
  json all = screen_.snapshot();
  ASSERT_EQ(all["items"].size(), 120u);
  EXPECT_EQ(all["items"][119]["text"], "memory 0 about the cats");
  EXPECT_FALSE(all["hasMore"].get<bool>());

  // Every word, in any letter case; a new search starts at the first page.
  ASSERT_TRUE(handle("memories.searchWords", {{"text", "THE  cats"}}).ok());
  json cats = screen_.snapshot();
  // The doubled space and the capitals make no difference: both words are found in the 40 cat
  // memories. The total still counts all memories, not just the matches.
  EXPECT_EQ(cats["matching"], 40);
  EXPECT_EQ(cats["total"], 120);
  ASSERT_EQ(cats["items"].size(), 40u);
  // 117 is the highest multiple of three below 120, so the matches are newest first as well.
  EXPECT_EQ(cats["items"][0]["text"], "memory 117 about the cats");
  EXPECT_FALSE(cats["hasMore"].get<bool>());
  // Each text holds one of these words but none holds both, so a single matching word is not
  // enough.
  ASSERT_TRUE(handle("memories.searchWords", {{"text", "cats work"}}).ok());
  EXPECT_EQ(screen_.snapshot()["matching"], 0);
  ASSERT_TRUE(handle("memories.clearSearch").ok());
  // Clearing the search returns to one page, not to the 120 entries that were open before it.
  EXPECT_EQ(screen_.snapshot()["items"].size(), kMemoriesPage);

  // A document that does not decode is said to be unreadable, not empty.
  ASSERT_TRUE(base_.prefs->setValue(key(), platform::Bytes{"not json"}).ok());
  // No intent comes between the write and this snapshot, so the change in the store shows up by
  // itself.
  json broken = screen_.snapshot();
  EXPECT_TRUE(broken["unreadable"].get<bool>());
  EXPECT_EQ(broken["items"], json::array());
}

TEST_F(MemoriesScreenTest, ASearchByMeaningShowsTheEnginesRankingWithItsScores) {
  storeEmbedded({"Date: a, Tim adopted two cats", "Date: b, the cats knocked over a vase",
                 "Date: c, Tim started a new job", "Date: d, they planned a trip north"});
  // White space alone is refused before any search begins, so the screen does not enter the search
  // view.
  EXPECT_FALSE(handle("memories.searchMeaning", {{"text", "  "}}).ok()) << "nothing to look for";
  EXPECT_TRUE(screen_.snapshot()["meaning"].is_null());

  bool told = false;
  // Registered before the search, so the flag can catch the change made when the answer arrives.
  screen_.observe([&] { told = true; });
  ASSERT_TRUE(handle("memories.searchMeaning", {{"text", "the cats"}}).ok());
  // The intent has started the request, but its answer is taken in later, while settle() runs the
  // queue.
  EXPECT_TRUE(screen_.snapshot()["meaning"]["searching"].get<bool>());
  EXPECT_EQ(screen_.snapshot()["words"], "the cats");
  settle();
  EXPECT_TRUE(told) << "the answer changes the screen outside an intent";

  const json meaning = screen_.snapshot()["meaning"];
  EXPECT_FALSE(meaning["searching"].get<bool>());
  EXPECT_TRUE(meaning["error"].is_null());
  // The expected order and scores come from the engine for the same words and limit, so the test
  // checks that the screen passes them on and does not pin particular numbers.
  const auto expected = archive().rankMemories(embed("the cats"), key(), kMeaningMatches).value();
  ASSERT_EQ(meaning["matches"].size(), expected.size());
  // Guards against a comparison of two empty lists, which would pass without showing anything.
  ASSERT_EQ(expected.size(), 4u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& match = meaning["matches"][i];
    EXPECT_EQ(match["id"], expected[i].id);
    // Scores are shown as text with two decimals, so the expected number is formatted the same way
    // before comparing.
    char score[16];
    std::snprintf(score, sizeof score, "%.2f", static_cast<double>(expected[i].score));
    EXPECT_EQ(match["score"], score);
    EXPECT_FALSE(match["relevance"].get<std::string>().empty());
    EXPECT_FALSE(match["recency"].get<std::string>().empty());
  }
  EXPECT_EQ(meaning["matches"][0]["text"], expected[0].context);

  // Typing again goes back to the list narrowed by the words.
  ASSERT_TRUE(handle("memories.searchWords", {{"text", "cats"}}).ok());
  EXPECT_TRUE(screen_.snapshot()["meaning"].is_null());
  // Two of the four stored texts contain "cats", so the plain word filter is in use again.
  EXPECT_EQ(screen_.snapshot()["matching"], 2);
}

TEST_F(MemoriesScreenTest, ForgettingAsksFirstAndAnUnknownIdChangesNothing) {
  storeNumbered(3);
  // Stored only to show that forgetting a memory does not lower the importance already added up.
  ASSERT_TRUE(base_.prefs->setValue("currentImportanceSum", 1.75).ok());
  // With three memories, ids[0] is memory 2, ids[1] is memory 1 and ids[2] is memory 0.
  const std::vector<std::string> ids = storedIds();  // newest first
  const json before = screen_.snapshot();

  for (const std::string& refused : {std::string("no-such-id"), std::string()}) {
    const platform::Status unknown = handle("memories.requestForget", {{"id", refused}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().description, "memories.requestForget: no memory has the id \"" + refused + "\"");
    // Comparing complete snapshots shows that a refused request opens no question and leaves no
    // notice.
    EXPECT_EQ(screen_.snapshot(), before);
  }
  EXPECT_FALSE(handle("memories.requestForget", json::object()).ok()) << "no id";
  EXPECT_FALSE(handle("memories.confirmForget").ok()) << "nothing asked yet";
  EXPECT_EQ(storedIds(), ids);

  ASSERT_TRUE(handle("memories.requestForget", {{"id", ids[1]}}).ok());
  EXPECT_EQ(screen_.snapshot()["forget"]["text"], "memory 1 about work");
  ASSERT_TRUE(handle("memories.cancelForget").ok());
  EXPECT_TRUE(screen_.snapshot()["forget"].is_null());
  EXPECT_EQ(storedIds(), ids) << "cancelled: kept";

  ASSERT_TRUE(handle("memories.requestForget", {{"id", ids[1]}}).ok());
  ASSERT_TRUE(handle("memories.confirmForget").ok());
  // The middle entry goes and both neighbours stay in order, so it is the id that decides and not
  // a position in the list.
  EXPECT_EQ(storedIds(), (std::vector<std::string>{ids[0], ids[2]}));
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"memory 2 about work", "memory 0 about the cats"}));
  EXPECT_TRUE(screen_.snapshot()["forget"].is_null());
  EXPECT_EQ(screen_.snapshot()["total"], 2);
  EXPECT_DOUBLE_EQ(std::get<double>(base_.prefs->value("currentImportanceSum").value()), 1.75);
  // The confirmation used up its question, so repeating it cannot remove a second memory.
  EXPECT_FALSE(handle("memories.confirmForget").ok()) << "asked once, forgotten once";
}

TEST_F(MemoriesScreenTest, AnotherWriterForgettingMeanwhileLosesNothingElse) {
  storeNumbered(4);
  const std::vector<std::string> ids = storedIds();
  // The terminal's own engine over the same store.
  engine::GenerativeAgent terminal(platform_, "");

  // It forgets another memory while the page asks: both go.
  ASSERT_TRUE(handle("memories.requestForget", {{"id", ids[0]}}).ok());
  // True means this engine did remove the memory, so the page's question now refers to a list that
  // has changed underneath it.
  ASSERT_TRUE(terminal.forgetMemory(ids[3]).value());
  ASSERT_TRUE(handle("memories.confirmForget").ok());
  // The page's removal has to work on the current document. Writing back a list read when the
  // question was asked would bring ids[3] back.
  EXPECT_EQ(storedIds(), (std::vector<std::string>{ids[1], ids[2]}));
  EXPECT_TRUE(screen_.snapshot()["notice"].is_null());

  // It forgets the very memory the page asks about: the page is told, and
  // the others stay.
  ASSERT_TRUE(handle("memories.requestForget", {{"id", ids[1]}}).ok());
  ASSERT_TRUE(terminal.forgetMemory(ids[1]).value());
  // Accepted although there is nothing left to remove: the memory is gone as the user wanted, and
  // the notice explains how.
  ASSERT_TRUE(handle("memories.confirmForget").ok());
  EXPECT_EQ(storedIds(), (std::vector<std::string>{ids[2]}));
  EXPECT_EQ(screen_.snapshot()["notice"], "This memory was already forgotten.");
  EXPECT_TRUE(screen_.snapshot()["forget"].is_null());
  // Any accepted intent would need the notice out of the way; here asking for more is what follows
  // it, and the notice is gone afterwards.
  ASSERT_TRUE(handle("memories.more").ok());
  EXPECT_TRUE(screen_.snapshot()["notice"].is_null()) << "shown once";
}

TEST_F(MemoriesScreenTest, WhyItRememberedOpensOnlyForARecordedReplyAndShowsWhatChoseEachMemory) {
  const std::string recalls = agent_.settings().recallsKey();
  engine::ReplyRecall recall{"REPLY-1", kFirstMemory + 3600.0, {}};
  // Chosen for being newest, so it carries no recency, relevance or score. The second memory was
  // chosen by its score: importance 0.5, recency 0.25 and relevance 0.8 add up to 1.55.
  recall.memories.push_back({"M-NEW", "Date: b, a walk", kFirstMemory + 60.0, 0.3f, true, {}, {}, {}});
  recall.memories.push_back({"M-OLD", "Date: a, the cats", kFirstMemory, 0.5f, false, 0.25f, 0.8f, 1.55f});
  ASSERT_TRUE(engine::recordRecall(*base_.prefs, recalls, recall).ok());
  // Recording the recall in the store is enough for the reply to be offered; the screen is not
  // told separately.
  EXPECT_EQ(screen_.snapshot()["explainable"], (json::array({"REPLY-1"})));

  const json before = screen_.snapshot();
  for (const std::string& refused : {std::string("REPLY-2"), std::string()}) {
    EXPECT_FALSE(handle("memories.why", {{"replyId", refused}}).ok()) << refused;
    EXPECT_EQ(screen_.snapshot(), before);
  }

  ASSERT_TRUE(handle("memories.why", {{"replyId", "REPLY-1"}}).ok());
  const json why = screen_.snapshot()["why"];
  EXPECT_EQ(why["replyId"], "REPLY-1");
  EXPECT_EQ(why["date"], platform::text::minuteStamp(fromReferenceSeconds(kFirstMemory + 3600.0)));
  ASSERT_EQ(why["memories"].size(), 2u);
  // The complete object is compared, so an added or missing field fails the test. Values that were
  // not recorded appear as null and not as "0.00", which would look like a real measurement.
  EXPECT_EQ(why["memories"][0],
            (json{{"id", "M-NEW"}, {"date", platform::text::minuteStamp(fromReferenceSeconds(kFirstMemory + 60.0))},
                  {"text", "Date: b, a walk"}, {"importance", "0.30"}, {"newest", true}, {"recency", nullptr},
                  {"relevance", nullptr}, {"score", nullptr}}));
  EXPECT_EQ(why["memories"][1]["newest"], false);
  EXPECT_EQ(why["memories"][1]["recency"], "0.25");
  EXPECT_EQ(why["memories"][1]["relevance"], "0.80");
  EXPECT_EQ(why["memories"][1]["score"], "1.55");

  // Opening the list leaves the sheet; closing it closes it.
  ASSERT_TRUE(handle("memories.opened").ok());
  // The sheet and the list are independent, so opening one must not close the other.
  EXPECT_FALSE(screen_.snapshot()["why"].is_null());
  ASSERT_TRUE(handle("memories.closeWhy").ok());
  EXPECT_TRUE(screen_.snapshot()["why"].is_null());
}

TEST_F(MemoriesScreenTest, UnknownIntentsAndMalformedArgumentsAreRefused) {
  // Tells whether an intent belongs to this screen, without needing an instance; one meant for the
  // character settings is turned down.
  EXPECT_TRUE(MemoriesScreen::handles("memories.more"));
  EXPECT_FALSE(MemoriesScreen::handles("character.opened"));
  EXPECT_EQ(handle("memories.nothing").error().description, "unknown intent \"memories.nothing\"");
  // Searching backwards from position 0 matches only at the start, so this checks that the message
  // begins with the intent's name and leaves the rest open.
  EXPECT_EQ(handle("memories.searchWords", {{"text", 3}}).error().description.rfind("memories.searchWords: ", 0), 0u);
  EXPECT_FALSE(handle("memories.why", json::object()).ok());
}

}  // namespace
}  // namespace velmora::ui::settings
