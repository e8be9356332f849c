/*
 * Tests the `memories` subcommands list, search, forget and why, and the `messages` command,
 * against data placed directly in the preference store. The fixture writes three memories and a
 * short conversation before each test; the commands then run on that same store, and the tests
 * compare their output or list the memories again. Questions that need a terminal go through a
 * PtySession. Memories are named by ids worked out from their time and text, so a test can compute
 * the id it expects.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/pty_session.h"
#include "app/run_velmora.h"
#include "engine/memory_records.h"
#include "engine/recall_log.h"
#include "gateway/offline_embedding.h"
#include "platform/preference_store.h"
#include "platform/text.h"
#include "services/embedding_data.h"

namespace velmora::app {
namespace {

using services::fromReferenceSeconds;

class MemoryCommandsTest : public ::testing::Test {
 protected:
  // Stores the memories (oldest first) and a conversation under the default
  // character, as the engine and the screen leave them.
  void SetUp() override {
    auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
    // The document starts as an empty JSON array, and `i` equals the number of records already
    // appended to it.
    std::string document = "[]";
    for (std::size_t i = 0; i < memories.size(); ++i) {
      engine::appendToDocument(document, i, engine::encodeMemoryRecord(memories[i]).value());
    }
    prefs->setValue("memoriesWithVelmora", platform::Bytes{document}).value();
    prefs->setValue("userName", std::string("Tim")).value();
    // The second message carries an edited version, "(waves) hi Tim", which `messages` has to
    // print in place of "hi". The third has the system role, which is printed as "SYSTEM".
    prefs->setValue("messagesWithVelmora", platform::Bytes{R"([
{"id":"00000000-0000-4000-8000-000000000001","role":"user","content":"hello","timestamp":"2024-01-05 15:04","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000002","role":"assistant","content":"hi","editedContent":[{"role":"assistant","content":"(waves) hi Tim","timestamp":"2024-01-05 15:06"}],"timestamp":"2024-01-05 15:05","isCopied":false},
{"id":"00000000-0000-4000-8000-000000000003","role":"system","content":"wave","timestamp":"2024-01-05 15:05","isCopied":false}
])"}).value();
  }

  // The embedding is computed in its own statement, before `text` is moved from; inside the braces
  // after the move it would see an emptied string.
  static services::EmbeddingData memory(std::string text, double createdAt, float importance) {
    auto vector = gateway::offlineEmbedding(text);
    return {std::move(text), std::move(vector), fromReferenceSeconds(createdAt), importance};
  }

  // Computes the id from the creation time and the text alone, so it does not depend on the
  // memory's position and stays valid when others are forgotten.
  static std::string idOf(const services::EmbeddingData& memory) {
    return engine::memoryId(services::referenceSeconds(memory.createdAt), memory.context);
  }
  // Gives one entry per printed line, which equals one per memory because none of the texts
  // contains a line break.
  std::vector<std::string> listed() {
    std::vector<std::string> lines;
    std::istringstream out(velmora.run({"memories", "list"}).out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }

  // The stored order is not the order by date: the third memory's time, 726200000, lies between
  // those of the first, 726160245, and the second, 726246645. Newest first therefore means second,
  // third, first, and merely reversing the stored order would fail the tests.
  std::vector<services::EmbeddingData> memories = {
      memory("Date: x, Tim loves his two cats", 726160245, 0.105f),
      memory("Date: y, the weather turned cold", 726246645, 0.015f),
      memory("Date: z, Velmora sang at the store", 726200000, 0.15f),
  };
  VelmoraRunner velmora;
};

TEST_F(MemoryCommandsTest, ListPrintsTheNewestFirst) {
  CommandRun run = velmora.run({"memories", "list", "--limit", "2"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The console lines are kept for whoever asks for them.
  EXPECT_NE(velmora.run({"memories", "list", "--verbose"}).err.find("Data found in UserDefaults"), std::string::npos);
  // The limit of 2 drops memories[0], the oldest. The importance has to print in short form,
  // 0.015, although a float cannot hold that value exactly.
  EXPECT_EQ(run.out, idOf(memories[1]) + "  " + platform::text::minuteStamp(memories[1].createdAt) +
                         "  0.015  Date: y, the weather turned cold\n" + idOf(memories[2]) + "  " +
                         platform::text::minuteStamp(memories[2].createdAt) +
                         "  0.15  Date: z, Velmora sang at the store\n");
}

TEST_F(MemoryCommandsTest, SearchRanksThroughTheGatewaysEmbeddings) {
  // The expected memory is the oldest and has a lower importance than the third, 0.105 against
  // 0.15, so neither date nor importance alone would put it first; the match with the query has
  // to.
  CommandRun run = velmora.run({"memories", "search", "Tim loves his two cats", "--top", "1"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("score ")) << run.out;
  EXPECT_TRUE(run.out.ends_with("  importance 0.105  Date: x, Tim loves his two cats\n")) << run.out;
}

TEST_F(MemoryCommandsTest, ForgetNeedsAnIdThatExistsAndYesWhenNotAskedOnATerminal) {
  const std::vector<std::string> before = listed();
  ASSERT_EQ(before.size(), 3u);
  const std::string id = idOf(memories[0]);
  // A valid id without --yes, an unknown id, and an empty id, which must match no memory.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } refused[] = {
      {{"memories", "forget", id}, "memories forget: not asked on a terminal; add --yes to confirm\n"},
      {{"memories", "forget", "0000000000", "--yes"},
       "memories forget: no memory has the id \"0000000000\"; `velmora memories list` shows them\n"},
      {{"memories", "forget", "", "--yes"},
       "memories forget: no memory has the id \"\"; `velmora memories list` shows them\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.arguments[2]);
    const CommandRun run = velmora.run(c.arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(listed(), before) << "nothing changed";
  }

  const CommandRun forgotten = velmora.run({"memories", "forget", id, "--yes"});
  ASSERT_EQ(forgotten.code, 0) << forgotten.err;
  EXPECT_EQ(forgotten.out, "Forgotten.\n");
  // `before` lists the newest first, so the forgotten memories[0] was its last line and the first
  // two lines must be unchanged, ids included.
  const std::vector<std::string> after = listed();
  EXPECT_EQ(after, (std::vector<std::string>{before[0], before[1]})) << "the others keep their ids";
  EXPECT_EQ(velmora.run({"memories", "forget", id, "--yes"}).code, 2) << "gone for good";
  // Asking for three results when two memories are left gives the forgotten one room to appear if
  // any trace of it were still searched.
  const CommandRun search = velmora.run({"memories", "search", "Tim loves his two cats", "--top", "3"});
  EXPECT_EQ(search.out.find("two cats"), std::string::npos) << search.out;
}

TEST_F(MemoryCommandsTest, ForgetAsksOnATerminalAndOnlyYesForgets) {
  const std::string id = idOf(memories[2]);
  // The sessions work on the same data, so the two answers that keep the memory come before the
  // one that removes it. Enter alone counts as no, and yes is accepted in capitals.
  const struct {
    const char* answer;
    std::size_t left;
    const char* said;
  } cases[] = {{"\r", 3, "Kept."}, {"no\r", 3, "Kept."}, {"YES\r", 2, "Forgotten."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    PtySession session(VELMORA_EXECUTABLE, {"memories", "forget", id}, terminalEnvironment(velmora.dataDir.path()),
                       100);
    ASSERT_TRUE(session.waitFor("Forget \"Date: z, Velmora sang at the store\"? [y/N] ")) << session.output();
    session.send(c.answer);
    ASSERT_TRUE(session.waitFor(c.said)) << session.output();
    // Declining is not an error: the command ends with 0 whether the memory was kept or forgotten.
    EXPECT_EQ(session.endInput(), 0) << session.output();
    EXPECT_EQ(listed().size(), c.left);
  }
}

TEST_F(MemoryCommandsTest, WhyPrintsTheNewestRepliesMemoriesWithTheirScores) {
  EXPECT_EQ(velmora.run({"memories", "why"}).out, "No reply of Velmora has recorded its memories yet.\n");
  // The flag marks a memory recalled for being the newest; it has no scores, and "newest by date"
  // is printed instead. The other one's total is the sum of its parts: 1.0 + 0.5 + 0.105 = 1.605.
  engine::RecalledMemory newest{idOf(memories[1]), memories[1].context, 726246645, 0.015f, true, {}, {}, {}};
  engine::RecalledMemory match{idOf(memories[0]), memories[0].context, 726160245, 0.105f, false, 1.0f, 0.5f, 1.605f};
  // The earlier reply recalled nothing. The output must describe the later one, stamped 726246700,
  // which is also the last in the list.
  const std::vector<engine::ReplyRecall> recalls = {
      {"00000000-0000-4000-8000-000000000009", 726246000, {}},
      {"00000000-0000-4000-8000-000000000010", 726246700, {newest, match}},
  };
  auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  ASSERT_TRUE(prefs->setValue("recallsWithVelmora", engine::encodeRecalls(recalls)).ok());
  const CommandRun run = velmora.run({"memories", "why"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "The reply of " + platform::text::minuteStamp(services::fromReferenceSeconds(726246700)) +
                         " remembered:\n" + newest.id + "  newest by date  importance 0.015  " + newest.context +
                         "\n" + match.id + "  score 1.605 = recency 1.0 + relevance 0.5 + importance 0.105  " +
                         match.context + "\n");
}

TEST_F(MemoryCommandsTest, MessagesPrintsChatLinesInStoredOrder) {
  // The limit keeps the last two messages and still prints them in stored order, so "hello" is the
  // one left out.
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"messages"}, "Tim: hello\nVelmora: (waves) hi Tim\nSYSTEM: wave\n"},
      {{"messages", "--limit", "2"}, "Velmora: (waves) hi Tim\nSYSTEM: wave\n"},
  };
  for (const auto& c : cases) {
    CommandRun run = velmora.run(c.arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

// A plain TEST rather than the fixture, because SetUp would already have stored memories.
TEST(MemoryCommandsFresh, AFreshInstallationHasNoMemoriesYetAndNoStrayLines) {
  VelmoraRunner velmora;
  for (const std::vector<std::string>& command : {std::vector<std::string>{"memories", "list"},
                                                   std::vector<std::string>{"memories", "search", "cats"}}) {
    const CommandRun run = velmora.run(command);
    EXPECT_EQ(run.code, 0) << command[1];
    EXPECT_EQ(run.out, "No memories with Velmora yet: they form as you talk (a summary every eight or so replies).\n");
    EXPECT_EQ(run.err, "") << "no internal key or console line reaches the user";
  }
  // With no memories at all, forgetting still reports an unknown id with code 2, unlike list and
  // search, which print a hint and succeed.
  const CommandRun forget = velmora.run({"memories", "forget", "0000000000", "--yes"});
  EXPECT_EQ(forget.code, 2);
  EXPECT_EQ(forget.err, "memories forget: no memory has the id \"0000000000\"; `velmora memories list` shows them\n");
}

TEST_F(MemoryCommandsTest, UnreadableMemoriesAreReportedWithoutTheirKey) {
  auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  // The value has the expected type, bytes, but does not parse as JSON. That gives code 1, and the
  // message names the character and not the preference key.
  ASSERT_TRUE(prefs->setValue("memoriesWithVelmora", platform::Bytes{"not json"}).ok());
  const CommandRun run = velmora.run({"memories", "list"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "memories: the stored memories of Velmora cannot be read\n");
}

}  // namespace
}  // namespace velmora::app
