// What a reply remembered and why, forgetting a memory for good, the pages
// of memories a list shows, and a reply that comes for a character the user
// has left.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "engine/agent_harness.h"
#include "engine/memory_records.h"
#include "engine/prompt_texts.h"
#include "engine/recall_log.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using services::EmbeddingData;
using services::fromReferenceSeconds;

// Gives each test a harness of its own, whose gateway rates every memory 5 and answers any other
// chat prompt with the same short reply. The helpers write memories straight into the archive, run
// whole turns and fetch the prompt a reply was made from.
class MemoryRecallTest : public ::testing::Test {
 protected:
  MemoryRecallTest() {
    h.answerWith([](const std::string& prompt) {
      return prompt.starts_with("On the scale") ? std::string("5") : std::string("(smiles) I remember.");
    });
  }

  MemoryArchive& archive() { return h.agent().memoryStream().archive(); }
  // Read from the settings at each call, so it follows the current character's name.
  std::string key() { return h.agent().settings().memoriesKey(); }

  // Six memories a minute apart, each with the vector the harness's gateway
  // gives its text; the three oldest matter most, so the search picks among
  // them what the newest three do not already bring.
  void storeMemories() {
    // Appended from oldest to newest, so a higher index means a later date: texts[5] is the
    // newest, 300 seconds after texts[0].
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Gives 0.5, 0.4 and 0.3 to the three oldest and 0.01 to the rest. That gap is what lifts
      // old memories into the search's best two; with equal values the newest could take those
      // places and the recall would hold fewer than five entries.
      const float importance = i < 3 ? 0.5f - 0.1f * static_cast<float>(i) : 0.01f;
      archive().appendMemory(
          EmbeddingData{texts[i], embed(texts[i]), fromReferenceSeconds(726000000.0 + 60.0 * i), importance}, key());
    }
  }

  // The vector the gateway answers for `text`, through the engine's client.
  std::vector<float> embed(const std::string& text) {
    // The test's thread blocks on the future without running the main queue, so this works only
    // because the client calls back from another thread.
    std::promise<services::EmbeddingResult> answer;
    h.agent().openAIEmbeddingAPI().requestEmbedding(text, std::nullopt, 0.0f,
                                                    [&](services::EmbeddingResult r) { answer.set_value(std::move(r)); });
    auto result = answer.get_future().get();
    EXPECT_TRUE(result.ok());
    // A failed request is already reported by the check above; the empty vector merely lets the
    // helper return.
    return result.ok() ? result.value().vector : std::vector<float>{};
  }

  // Returns only when the engine is quiet, so what a turn writes after its reply, such as the
  // recall record, is in the store by then. If the callback never came, the result is a failure
  // and not an empty optional.
  TurnOutcome turn(const std::string& input) {
    std::optional<TurnOutcome> outcome;
    EXPECT_TRUE(h.onMain([&] { h.agent().respond(input, [&](TurnOutcome o) { outcome = std::move(o); }); }));
    return outcome.value_or(TurnOutcome::failed(TurnFailure::noAnswer));
  }

  std::string lastReplyPrompt() {
    const auto all = h.prompts();
    // Searches from the back for the opening of the memories section, because other chat prompts
    // can follow the reply's. Gives an empty string when no reply prompt was sent.
    const auto it = std::find_if(all.rbegin(), all.rend(), [](const std::string& p) {
      return p.find(prompt_texts::kReplyMemoriesOpen) != std::string::npos;
    });
    return it == all.rend() ? "" : *it;
  }

  AgentHarness h;
  // Ordered from oldest to newest; the tests pick entries by index, so a new text must keep that
  // order.
  const std::vector<std::string> texts = {
      "Date: a, Tim adopted two cats",      "Date: b, the cats knocked over a vase", "Date: c, Tim started a new job",
      "Date: d, they planned a trip north", "Date: e, Tim's sister visited",         "Date: f, it rained all week",
  };
};

TEST_F(MemoryRecallTest, WhyListsExactlyThePromptsMemoriesWithScoresThatRecomputeToItsOrdering) {
  storeMemories();
  const TurnOutcome outcome = turn("how are the cats?");
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome.replyId.empty());
  const std::optional<ReplyRecall> recall =
      findRecall(*h.base_.prefs, h.agent().settings().recallsKey(), outcome.replyId);
  ASSERT_TRUE(recall.has_value());
  EXPECT_EQ(findRecall(*h.base_.prefs, h.agent().settings().recallsKey()), recall) << "the newest is this one";

  // Exactly the memories the prompt carried: the window (3, 6, 2) takes the
  // three newest by date and the search's two best that are not among them.
  const std::string prompt = lastReplyPrompt();
  // Compares both ways: a recalled text missing from the prompt fails, and so does a text in the
  // prompt that the recall does not list.
  for (const std::string& text : texts) {
    const bool recalled = std::any_of(recall->memories.begin(), recall->memories.end(),
                                      [&](const RecalledMemory& m) { return m.context == text; });
    EXPECT_EQ(prompt.find(text) != std::string::npos, recalled) << text;
  }
  // Three by date plus two by search; the checks below rely on the dated ones coming first, at
  // indexes 0 to 2, and the matches at 3 and 4.
  ASSERT_EQ(recall->memories.size(), 5u);
  const std::vector<std::string> newest = {texts[5], texts[4], texts[3]};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(recall->memories[i].newest);
    EXPECT_EQ(recall->memories[i].context, newest[i]);
    EXPECT_FALSE(recall->memories[i].score.has_value()) << "taken by date, not by a score";
  }

  // The matches' scores add up, come best first, and the search made again
  // from the stored vectors (the window's two best, less the newest) ranks
  // the same memories the same way.
  ASSERT_TRUE(h.log().contains("query text is: how are the cats?")) << "no messages stored: the input is the query";
  // The gateway's vector depends on the text alone, so embedding the question again gives the same
  // query vector the turn used.
  std::vector<MemoryArchive::Match> ranked = archive().rankMemories(embed("how are the cats?"), key(), 2).value();
  std::erase_if(ranked, [&](const MemoryArchive::Match& m) {
    return std::find(newest.begin(), newest.end(), m.context) != newest.end();
  });
  // Both of the best two must survive the removal of the newest, otherwise ranked[i - 3] below
  // would have no partner for each match.
  ASSERT_EQ(ranked.size(), 2u);
  for (std::size_t i = 3; i < 5; ++i) {
    const RecalledMemory& match = recall->memories[i];
    SCOPED_TRACE(match.context);
    EXPECT_FALSE(match.newest);
    ASSERT_TRUE(match.score && match.relevance && match.recency);
    EXPECT_FLOAT_EQ(*match.score, *match.recency + *match.relevance + match.importance);
    // Recency is the same for both matches, so their order comes from relevance and importance
    // alone.
    EXPECT_EQ(*match.recency, 1.0f);
    EXPECT_EQ(match.context, ranked[i - 3].context);
    EXPECT_EQ(match.id, ranked[i - 3].id);
    EXPECT_FLOAT_EQ(*match.score, ranked[i - 3].score);
    // The entry before index 3 was taken by date and holds no score to dereference, so only the
    // pair 3 and 4 is compared.
    if (i > 3) {
      EXPECT_GE(*recall->memories[i - 1].score, *match.score);
    }
  }
}

TEST_F(MemoryRecallTest, AForgottenMemoryIsGoneFromTheDocumentTheRecallsAndEveryLaterPrompt) {
  storeMemories();
  // A known starting sum, so that a change made by forgetting would show in the check further
  // down.
  h.setPref("currentImportanceSum", 0.3);
  ASSERT_TRUE(turn("how are the cats?").ok());
  // A copy taken before anything is forgotten: it keeps the ids and texts that the store will no
  // longer have.
  const ReplyRecall before = findRecall(*h.base_.prefs, h.agent().settings().recallsKey()).value();
  // One taken by date and one the search chose.
  const std::vector<RecalledMemory> forgotten = {before.memories[0], before.memories[3]};
  for (const RecalledMemory& memory : forgotten) {
    // The result has two layers: ok() says the store could be worked on, and the value says
    // whether a memory with this id was found and removed.
    auto done = h.agent().forgetMemory(memory.id);
    ASSERT_TRUE(done.ok());
    EXPECT_TRUE(done.value());
  }

  const std::vector<EmbeddingData> left =
      archive().loadMemories(key()).value_or(std::vector<EmbeddingData>{});
  EXPECT_EQ(left.size(), texts.size() - 2);
  for (const auto& record : left) {
    for (const RecalledMemory& memory : forgotten) EXPECT_NE(record.context, memory.context);
  }
  const ReplyRecall after = findRecall(*h.base_.prefs, h.agent().settings().recallsKey()).value();
  // Forgetting reaches back into recalls already recorded: the reply's list shrinks from five
  // entries to three.
  EXPECT_EQ(after.memories.size(), before.memories.size() - 2);
  EXPECT_EQ(h.agent().settings().currentImportanceSum.get(), 0.3) << "the sum is left as it is";

  ASSERT_TRUE(turn("and the cats today?").ok());
  ASSERT_TRUE(turn("what about the cats and the vase?").ok());
  for (const std::string& prompt : h.prompts()) {
    // prompts() goes back to the start of the test, and the first turn's prompt rightly carries
    // the memories forgotten since. Only prompts holding the words of the two later questions are
    // checked; "the vase?" does not match the memory's own "a vase".
    if (prompt.find("cats today") == std::string::npos && prompt.find("the vase?") == std::string::npos) continue;
    for (const RecalledMemory& memory : forgotten) EXPECT_EQ(prompt.find(memory.context), std::string::npos);
  }

  // Forgetting it again, or an id no memory has, changes nothing.
  const std::uint64_t revision = h.base_.prefs->revision(key());
  // An id already used up, one of the right length that matches nothing and an empty one all
  // succeed with false.
  for (const std::string& id : {forgotten[0].id, std::string("0123456789"), std::string()}) {
    auto again = h.agent().forgetMemory(id);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value()) << id;
  }
  // An equal revision means the document was not even written back unchanged.
  EXPECT_EQ(h.base_.prefs->revision(key()), revision);
}

TEST_F(MemoryRecallTest, PagesComeNewestFirstAndWordsFilterThemInAnyCase) {
  for (int i = 0; i < 120; ++i) {
    // Every tenth memory mentions the cats: 0, 10 and so on up to 110, which makes twelve.
    const std::string text = "Date: x, memory " + std::to_string(i) + (i % 10 == 0 ? " about the Cats" : "");
    archive().appendMemory(EmbeddingData{text, {1, 0}, fromReferenceSeconds(726000000.0 + i), 0.1f}, key());
  }
  const auto first = archive().memoryPage(key(), "", 0, 50).value();
  // matching counts all the hits and not just the page, so a list can tell how much is left.
  EXPECT_EQ(first.matching, 120u);
  ASSERT_EQ(first.entries.size(), 50u);
  EXPECT_EQ(first.entries.front().context, "Date: x, memory 119");
  // Fifty entries down from 119 end at 70, which is also one of the tenths and so carries the
  // longer text.
  EXPECT_EQ(first.entries.back().context, "Date: x, memory 70 about the Cats");
  // An offset of 100 leaves 20 of the 120, fewer than the limit, and the page is simply shorter.
  // An offset past the end, as below, gives an empty page and not an error.
  const auto last = archive().memoryPage(key(), "", 100, 50).value();
  ASSERT_EQ(last.entries.size(), 20u);
  EXPECT_EQ(last.entries.back().context, "Date: x, memory 0 about the Cats");
  EXPECT_TRUE(archive().memoryPage(key(), "", 500, 50).value().entries.empty());

  // The words stand in the opposite order to the stored text, with uneven white space around them,
  // so each is looked for by itself and not as one phrase.
  const auto cats = archive().memoryPage(key(), "  cATS   memory\t", 0, 5).value();
  EXPECT_EQ(cats.matching, 12u);
  ASSERT_EQ(cats.entries.size(), 5u);
  EXPECT_EQ(cats.entries[0].context, "Date: x, memory 110 about the Cats");
  EXPECT_EQ(cats.entries[0].id, memoryId(cats.entries[0].createdAt, cats.entries[0].context));
  EXPECT_EQ(archive().memoryPage(key(), "dogs", 0, 5).value().matching, 0u);
  // A key with nothing stored gives no value at all, unlike a search that matches nothing, which
  // gives a page with a count of 0.
  EXPECT_FALSE(archive().memoryPage("memoriesWithNobody", "", 0, 5).has_value());
}

TEST_F(MemoryRecallTest, SearchByMeaningRanksEveryMemoryWithItsScores) {
  // Waits on the test's own thread without running the main queue, so the answer has to arrive
  // from another thread.
  auto find = [&](const std::string& key) {
    std::promise<platform::Result<std::vector<MemoryArchive::Match>>> answer;
    h.agent().memoryStream().findByMeaning("the cats", key, 4, [&](auto found) { answer.set_value(std::move(found)); });
    return answer.get_future().get();
  };
  auto none = find(key());
  // With nothing stored the search succeeds with an empty list, so callers need not treat a new
  // character as an error.
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty()) << "nothing stored yet";

  storeMemories();
  auto found = find(key());
  ASSERT_TRUE(found.ok()) << found.error().description;
  // Ranking the same question directly gives the order and scores the search must match. Asking
  // for 4 of the six shows the limit at work, and unlike a turn the search does not set the newest
  // aside.
  const auto expected = archive().rankMemories(embed("the cats"), key(), 4).value();
  ASSERT_EQ(found.value().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(found.value()[i].id, expected[i].id);
    EXPECT_FLOAT_EQ(found.value()[i].score, expected[i].score);
    EXPECT_FLOAT_EQ(found.value()[i].score,
                    found.value()[i].recency + found.value()[i].relevance + found.value()[i].importance);
    if (i > 0) {
      EXPECT_GE(found.value()[i - 1].score, found.value()[i].score);
    }
  }

  h.setPref(key(), platform::Bytes{"not json"});
  auto unreadable = find(key());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().description, "the stored memories of Velmora cannot be read");
  // The stored document is still unreadable here, yet the error is about the key, so the key is
  // judged before the memories are reported on.
  h.setPref("useMyKey", true);
  auto refused = find(key());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description, "\"useMyKey\" is on and \"myAPIKey\" is not a usable key");
}

// A reply turn and an opening (the first greeting) whose answer comes once
// another character is the current one.
TEST(CharacterLeftTest, AReplyForTheCharacterLeftIsDroppedUncountedAndUnrecorded) {
  for (const std::string& input : {std::string("how are the cats?"), std::string()}) {
    SCOPED_TRACE(input.empty() ? "opening" : "reply");
    AgentHarness fresh;
    fresh.answerWith([](const std::string&) { return std::string("(smiles) I remember."); });
    // Embedding requests pass, so what waits at the gateway is the chat request, already made up
    // for Velmora.
    fresh.holdRequests([](const std::string& service, const std::string&) { return service != "openai-embedding"; });
    std::optional<TurnOutcome> outcome;
    fresh.agent();
    fresh.tracker_.platform().mainQueue.post(
        [&] { fresh.agent().respond(input, [&](TurnOutcome o) { outcome = std::move(o); }); });
    ASSERT_TRUE(fresh.runUntilHeld());
    // The switch has to fall between the request and its answer, so it comes after runUntilHeld()
    // and before the release.
    fresh.setPref("agentName", std::string("Emma"));
    fresh.release();
    ASSERT_TRUE(fresh.runUntilQuiet());

    // The caller still gets its callback, with a failed outcome, so nothing is left waiting for a
    // reply that was dropped.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    EXPECT_EQ(fresh.agent().settings().currentConverstaionCount.get(), 0);
    // Looked up under both names, since a record filed under the new character would be as wrong
    // as one under the old.
    EXPECT_FALSE(findRecall(*fresh.base_.prefs, "recallsWithVelmora").has_value());
    EXPECT_FALSE(findRecall(*fresh.base_.prefs, "recallsWithEmma").has_value());
    EXPECT_TRUE(fresh.log().containsPrefix(input.empty() ? "A greeting for Velmora came after the switch"
                                                         : "A reply for Velmora came after the switch"));
  }
}

// A page and the terminal are two store objects (two processes) on one
// file: forgetting while the other appends loses none of the appends.
TEST(MemoryForgetTest, ForgettingWhileAnotherWriterAppendsLosesNothingElse) {
  velmora::testing::TempDir dir;
  auto first = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
  auto second = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
  platform::CapturingLog log;
  platform::ManualClock clock{fromReferenceSeconds(726000000)};
  // Each archive has its own store object, so nothing in memory is shared between the two writers'
  // stores; they meet only in the file.
  MemoryArchive appender(*first, log, clock);
  MemoryArchive forgetter(*second, log, clock);
  const std::string key = "memoriesWithVelmora";
  auto record = [](int i) {
    return EmbeddingData{"memory " + std::to_string(i), {1, 0}, fromReferenceSeconds(726000000.0 + i), 0.1f};
  };
  constexpr int kOld = 40, kNew = 40;
  // All forty are stored before the thread starts, so each forget below has its target whatever
  // the timing.
  for (int i = 0; i < kOld; ++i) appender.appendMemory(record(i), key);

  // Every append and every forget changes the same key. If one writer read the document, the other
  // wrote, and the first then saved its older copy, a memory would be lost or a forgotten one
  // would return.
  std::thread appending([&] {
    for (int i = kOld; i < kOld + kNew; ++i) appender.appendMemory(record(i), key);
  });
  int forgotten = 0;
  for (int i = 0; i < kOld; i += 2) {
    // The id is worked out from time and text, so no load is needed first; both must equal what
    // record() gave memory i.
    auto done = forgetter.forgetMemory(key, memoryId(726000000.0 + i, "memory " + std::to_string(i)));
    forgotten += done.ok() && done.value() ? 1 : 0;
  }
  appending.join();

  EXPECT_EQ(forgotten, kOld / 2);
  std::set<std::string> left;
  // Read through the forgetter's store, so the appends made through the other one must be visible
  // here.
  for (const auto& memory : forgetter.loadMemories(key).value_or(std::vector<EmbeddingData>{})) {
    left.insert(memory.context);
  }
  for (int i = 0; i < kOld + kNew; ++i) {
    // Of the 80 memories the 20 even ones below 40 are gone and the other 60 are each there.
    EXPECT_EQ(left.count("memory " + std::to_string(i)), (i < kOld && i % 2 == 0) ? 0u : 1u) << i;
  }
}

// An id is ten lowercase hexadecimal digits, and the same time and text give it again, so it can
// be recomputed instead of stored. Half a second or one added full stop is enough to change it.
TEST(MemoryIdTest, TheIdFollowsTimeAndTextOnly) {
  const std::string id = memoryId(726000000.0, "Date: a, cats");
  EXPECT_EQ(id.size(), 10u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(memoryId(726000000.0, "Date: a, cats"), id);
  EXPECT_NE(memoryId(726000000.5, "Date: a, cats"), id);
  EXPECT_NE(memoryId(726000000.0, "Date: a, cats."), id);
}

}  // namespace
}  // namespace velmora::engine
