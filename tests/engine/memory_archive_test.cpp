/*
 * Runs MemoryArchive against an SQLite preference store in a temporary directory and checks both
 * what the archive returns and what ends up stored under one key. Records go in through
 * appendMemory, and storedContexts then parses the raw bytes with nlohmann::json, so a mistake
 * shared by the archive's own reader and writer would still show. Two archives over one store act
 * as independent writers, while four threads share a single archive in the concurrent test. The
 * log is shared by all archives of a test, so tests that look for lines from one step clear it
 * first.
 */
#include "engine/memory_archive.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using services::EmbeddingData;
using services::fromReferenceSeconds;

constexpr const char* kKey = "memoriesWithVelmora";

class MemoryArchiveTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test dereferences a null
  // prefs.
  void SetUp() override {
    auto opened = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    prefs = std::move(opened).value();
  }

  static EmbeddingData memory(std::string context, std::vector<float> vector, double createdAt,
                              float importance = 0.1f) {
    return EmbeddingData{std::move(context), std::move(vector), fromReferenceSeconds(createdAt), importance};
  }

  std::vector<std::string> storedContexts() {
    auto bytes = prefs->dataValue(kKey);
    // A missing key reads as an empty list, so a failed append shows up as a plain mismatch in the
    // test's comparison.
    if (!bytes) return {};
    std::vector<std::string> contexts;
    for (const auto& record : nlohmann::json::parse(*bytes)) contexts.push_back(record.at("context"));
    return contexts;
  }

  // Declared before prefs and therefore destroyed after it: the store is released while its
  // directory still exists.
  testing::TempDir dir;
  std::unique_ptr<platform::PreferenceStore> prefs;
  platform::CapturingLog log;
  platform::ManualClock clock{fromReferenceSeconds(726160245)};
};

TEST_F(MemoryArchiveTest, AppendsKeepEveryRecordInTheStoredDocument) {
  MemoryArchive archive(*prefs, log, clock);
  EXPECT_FALSE(archive.loadMemories(kKey).has_value());
  EXPECT_TRUE(log.contains("No data found in UserDefaults"));

  archive.appendMemory(memory("first", {1, 0}, 100, 0.105f), kKey);
  archive.appendMemory(memory("second", {0, 1}, 200), kKey);
  EXPECT_EQ(storedContexts(), (std::vector<std::string>{"first", "second"}));

  log.clear();
  auto loaded = archive.loadMemories(kKey);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].embedding, (std::vector<float>{1, 0}));
  // Exact equality on purpose: the float must survive the trip through text bit for bit.
  EXPECT_EQ((*loaded)[0].importance, 0.105f);
  EXPECT_EQ((*loaded)[1].createdAt, fromReferenceSeconds(200));
  EXPECT_TRUE(log.contains("Data found in UserDefaults"));

  // This archive took no part in the appends, so its answer can only come from the stored bytes.
  MemoryArchive fresh(*prefs, log, clock);
  auto reread = fresh.loadMemories(kKey);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->size(), 2u) << "the document decodes on its own";
}

TEST_F(MemoryArchiveTest, SeesWhatOthersWroteSinceItsLastRead) {
  MemoryArchive engine(*prefs, log, clock);
  MemoryArchive other(*prefs, log, clock);
  engine.appendMemory(memory("mine", {1, 0}, 100), kKey);
  // Makes engine read before other writes, so anything it remembers from this read is out of date
  // by the next check.
  ASSERT_EQ(engine.recentMemories(kKey, 5), (std::vector<std::string>{"mine"}));

  other.appendMemory(memory("theirs", {0, 1}, 200), kKey);
  EXPECT_EQ(engine.recentMemories(kKey, 5), (std::vector<std::string>{"theirs", "mine"}));
  // From here the writers alternate. An append based on a stale copy would drop the other side's
  // last record, for example "theirs" when "mine again" is written.
  engine.appendMemory(memory("mine again", {1, 1}, 300), kKey);
  other.appendMemory(memory("theirs again", {0, 1}, 400), kKey);
  engine.appendMemory(memory("mine once more", {1, 1}, 500), kKey);
  EXPECT_EQ(storedContexts(),
            (std::vector<std::string>{"mine", "theirs", "mine again", "theirs again", "mine once more"}));

  // The key disappears without engine being told. Recent memories must become empty and the search
  // must return no value, not answers from an earlier read.
  ASSERT_TRUE(prefs->remove(kKey).ok());
  EXPECT_TRUE(engine.recentMemories(kKey, 5).empty());
  EXPECT_FALSE(engine.searchMemories(std::vector<float>{1, 0}, kKey, 1).has_value());
}

TEST_F(MemoryArchiveTest, RecentMemoriesAreNewestFirstWithTiesInStoredOrder) {
  MemoryArchive archive(*prefs, log, clock);
  // Stored order differs from date order, and c1 and c2 tie at 300. Only the first element names
  // std::pair; the braced ones convert to the type deduced from it.
  for (auto [context, createdAt] : {std::pair{"b", 200.0}, {"a", 100.0}, {"c1", 300.0}, {"c2", 300.0}}) {
    archive.appendMemory(memory(context, {1}, createdAt), kKey);
  }
  const struct {
    std::size_t count;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {}},
      {2, {"c1", "c2"}},
      {10, {"c1", "c2", "b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(archive.recentMemories(kKey, c.count), c.expected) << c.count;
}

TEST_F(MemoryArchiveTest, SearchRanksAndLogsEveryRecordInStoredOrder) {
  MemoryArchive archive(*prefs, log, clock);
  archive.appendMemory(memory("orthogonal", {0, 1}, 100, 0.1f), kKey);
  archive.appendMemory(memory("match", {2, 0}, 200, 0.1f), kKey);
  archive.appendMemory(memory("too short", {1}, 300, 0.9f), kKey);
  archive.appendMemory(memory("also match", {1, 0}, 400, 0.1f), kKey);
  log.clear();

  // Against {1, 0} both matches have relevance 1 and equal importance, so stored order puts
  // "match" first. "too short" has the highest importance, 0.9, but one dimension can't be
  // compared with two, so it must not win a place.
  auto found = archive.searchMemories(std::vector<float>{1, 0}, kKey, 2);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (std::vector<std::string>{"match", "also match"}));

  std::vector<std::string> contextLines;
  for (const auto& line : log.lines()) {
    // 17 is the length of the prefix, including its trailing space.
    if (line.starts_with("current context: ")) contextLines.push_back(line.substr(17));
  }
  EXPECT_EQ(contextLines, (std::vector<std::string>{"orthogonal", "match", "too short", "also match"}));
  EXPECT_TRUE(log.contains("semantic_sim: 1.0  importance: 0.1"));
}

TEST_F(MemoryArchiveTest, AppendKeepsAnUndecodableDocumentAside) {
  // The outer array is never closed and the record has no importance, so the bytes are present but
  // can't be decoded.
  const std::string damaged = R"([{"context":"lost?","embedding":[1,2],"createdAt":1})";
  ASSERT_TRUE(prefs->setValue(kKey, platform::Bytes{damaged}).ok());
  MemoryArchive archive(*prefs, log, clock);
  EXPECT_FALSE(archive.loadMemories(kKey).has_value());
  EXPECT_TRUE(log.contains("Data found in UserDefaults"));

  archive.appendMemory(memory("new start", {1}, 100), kKey);
  EXPECT_EQ(storedContexts(), (std::vector<std::string>{"new start"}));
  std::vector<std::string> sideKeys;
  // The text after ".corrupt." is not fixed by this test, so the side key is found by its prefix;
  // the later checks need exactly one, holding the damaged bytes unchanged.
  for (const auto& key : prefs->keys().value()) {
    if (key.starts_with(std::string(kKey) + ".corrupt.")) sideKeys.push_back(key);
  }
  ASSERT_EQ(sideKeys.size(), 1u);
  EXPECT_EQ(prefs->dataValue(sideKeys[0]), damaged);
  EXPECT_TRUE(log.contains("Kept undecodable data of memoriesWithVelmora under " + sideKeys[0]));

  archive.appendMemory(memory("next", {1}, 200), kKey);
  EXPECT_EQ(storedContexts(), (std::vector<std::string>{"new start", "next"}));
}

TEST_F(MemoryArchiveTest, ARecordWithInvalidUtf8IsStoredRepairedAndLaterAppendsFollow) {
  MemoryArchive archive(*prefs, log, clock);
  archive.appendMemory(memory("kept", {1}, 100), kKey);
  // The byte 0xff can't occur in UTF-8. encodeMemoryRecord refuses such text, yet the archive must
  // keep the memory with U+FFFD in its place.
  archive.appendMemory(memory("bad \xff text", {1}, 200), kKey);
  archive.appendMemory(memory("after", {1}, 300), kKey);
  EXPECT_FALSE(log.contains("Error encoding data"));
  EXPECT_EQ(storedContexts(), (std::vector<std::string>{"kept", "bad \uFFFD text", "after"}));
}

TEST_F(MemoryArchiveTest, ConcurrentAppendsLoseNothing) {
  MemoryArchive archive(*prefs, log, clock);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the archive is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        archive.appendMemory(memory(std::to_string(t) + "-" + std::to_string(i), {1, 0}, t * 100 + i), kKey);
        archive.searchMemories(std::vector<float>{1, 0}, kKey, 1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Threads interleave in an unknown order, so both lists are sorted. Comparing all 40 names
  // catches lost records as well as duplicated ones.
  auto contexts = storedContexts();
  std::sort(contexts.begin(), contexts.end());
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) expected.push_back(std::to_string(t) + "-" + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contexts, expected);
}

}  // namespace
}  // namespace velmora::engine
