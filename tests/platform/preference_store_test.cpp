#include "platform/preference_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using velmora::testing::TempDir;

std::unique_ptr<PreferenceStore> openStore(const std::filesystem::path& file) {
  auto store = openSqlitePreferenceStore(file);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().description);
  return store.ok() ? std::move(store).value() : nullptr;
}

class PreferenceStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "prefs.sqlite"; }
  PreferenceStore& store() { return *store_; }

  TempDir dir_;
  std::unique_ptr<PreferenceStore> store_ = openStore(file());
};

// One value of every kind, with text and data that are not plain ASCII.
const std::vector<std::pair<std::string, PrefValue>>& everyKind() {
  static const std::vector<std::pair<std::string, PrefValue>> values = {
      {"flag", PrefValue(true)},
      {"count", PrefValue(std::int64_t{-9'007'199'254'740'993})},
      {"ratio", PrefValue(0.1)},
      {"wholeRatio", PrefValue(2.0)},
      {"name", PrefValue(std::string("Zoë 🌙 \"quoted\"; DROP TABLE preferences;--"))},
      {"empty", PrefValue(std::string())},
      {"blob", PrefValue(Bytes{std::string("\0\xff\x01 bytes", 9)})},
      {"emptyBlob", PrefValue(Bytes{})},
  };
  return values;
}

TEST_F(PreferenceStoreTest, ValuesOfEveryKindSurviveReopening) {
  for (const auto& [key, value] : everyKind()) ASSERT_TRUE(store().setValue(key, value).ok()) << key;
  store_.reset();

  auto reopened = openStore(file());
  ASSERT_TRUE(reopened);
  for (const auto& [key, value] : everyKind()) EXPECT_EQ(reopened->value(key), value) << key;
  std::vector<std::string> expectedKeys;
  for (const auto& [key, value] : everyKind()) expectedKeys.push_back(key);
  std::sort(expectedKeys.begin(), expectedKeys.end());
  EXPECT_EQ(reopened->keys(), expectedKeys);
}

TEST_F(PreferenceStoreTest, TypedReadersFallBackToTheReadersOwnDefault) {
  ASSERT_TRUE(store().setValue("flag", true).ok());
  ASSERT_TRUE(store().setValue("count", std::int64_t{7}).ok());
  ASSERT_TRUE(store().setValue("ratio", 0.5).ok());
  ASSERT_TRUE(store().setValue("name", std::string("Ava")).ok());
  ASSERT_TRUE(store().setValue("blob", Bytes{"xy"}).ok());

  // Two readers of one unwritten key each see their own default.
  EXPECT_TRUE(store().boolValue("never", true));
  EXPECT_FALSE(store().boolValue("never", false));
  EXPECT_EQ(store().textValue("never", "one"), "one");
  EXPECT_EQ(store().textValue("never", "two"), "two");

  // Only an integer converts (to double); every other mismatch is the default.
  EXPECT_EQ(store().doubleValue("count", -1), 7.0);
  EXPECT_EQ(store().intValue("ratio", -1), -1);
  EXPECT_EQ(store().intValue("flag", -1), -1);
  EXPECT_EQ(store().boolValue("count", false), false);
  EXPECT_EQ(store().textValue("blob", "fallback"), "fallback");
  EXPECT_EQ(store().dataValue("name"), std::nullopt);
  EXPECT_EQ(store().dataValue("blob"), "xy");
  EXPECT_EQ(store().doubleValue("name", 1.5), 1.5);
  EXPECT_EQ(store().intValue("count", -1), 7);
}

TEST_F(PreferenceStoreTest, RowsEditedBehindItsBackReadAsAbsent) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    const char* rows =
        "INSERT INTO preferences(key, type, value, revision) VALUES"
        " ('textAsInteger', 'integer', 'abc', 1),"
        " ('boolOutOfRange', 'bool', 7, 2),"
        " ('unknownType', 'mystery', 1, 3),"
        " ('nullText', 'text', NULL, 4),"
        " ('blobAsText', 'text', x'00ff', 5);";
    EXPECT_EQ(sqlite3_exec(raw, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  for (const char* key : {"textAsInteger", "boolOutOfRange", "unknownType", "nullText", "blobAsText"}) {
    EXPECT_EQ(store().value(key), std::nullopt) << key;
    EXPECT_EQ(store().intValue(key, 42), 42) << key;
    EXPECT_EQ(store().boolValue(key, true), true) << key;
    EXPECT_EQ(store().textValue(key, "dflt"), "dflt") << key;
  }
  // The store still writes over such a row.
  ASSERT_TRUE(store().setValue("textAsInteger", std::int64_t{3}).ok());
  EXPECT_EQ(store().intValue("textAsInteger", 0), 3);
}

TEST_F(PreferenceStoreTest, ObserversHearWritesOfTheirKeyUntilTheTokenGoes) {
  std::vector<std::string> heard;
  std::vector<std::string> valuesSeen;
  ObserverToken token = store().observe("mood", [&](std::string_view key) {
    heard.emplace_back(key);
    // Called outside the store's locks: reading back must not deadlock.
    valuesSeen.push_back(store().textValue(key, "<absent>"));
  });
  ObserverToken other = store().observe("other", [&](std::string_view) { heard.emplace_back("other!"); });

  ASSERT_TRUE(store().setValue("mood", std::string("🙂")).ok());
  ASSERT_TRUE(store().setValue("unrelated", true).ok());
  ASSERT_TRUE(store().remove("mood").ok());
  EXPECT_EQ(heard, (std::vector<std::string>{"mood", "mood"}));
  EXPECT_EQ(valuesSeen, (std::vector<std::string>{"🙂", "<absent>"}));

  token.reset();
  ASSERT_TRUE(store().setValue("mood", std::string("😢")).ok());
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(PreferenceStoreTest, RevisionChangesOnEveryChangeFromAnyStoreAndNeverRepeats) {
  auto second = openStore(file());
  ASSERT_TRUE(second);
  EXPECT_EQ(store().revision("doc"), 0u);

  std::vector<std::uint64_t> seen;
  auto expectFresh = [&](const char* step) {
    const auto revision = store().revision("doc");
    EXPECT_NE(revision, 0u) << step;
    for (auto earlier : seen) EXPECT_NE(revision, earlier) << step;
    seen.push_back(revision);
  };
  ASSERT_TRUE(store().setValue("doc", std::string("v1")).ok());
  expectFresh("first write");
  ASSERT_TRUE(store().setValue("other", std::string("x")).ok());
  EXPECT_EQ(store().revision("doc"), seen.back()) << "another key's write leaves it alone";
  ASSERT_TRUE(second->setValue("doc", std::string("v2")).ok());
  expectFresh("write through another store object");
  EXPECT_EQ(store().textValue("doc", ""), "v2");
  ASSERT_TRUE(second->remove("doc").ok());
  EXPECT_EQ(store().revision("doc"), 0u);
  EXPECT_EQ(store().value("doc"), std::nullopt);
  ASSERT_TRUE(store().setValue("doc", std::string("v1")).ok());
  expectFresh("re-added after removal");
  auto written = second->writeValue("doc", std::string("v3"));
  ASSERT_TRUE(written.ok());
  expectFresh("write that reports its revision");
  EXPECT_EQ(written.value(), seen.back()) << "the writer is told the revision the write gave the key";
}

TEST(PreferenceStoreOpenTest, AFolderInTheWayIsAnError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "prefs.sqlite");
  auto store = openSqlitePreferenceStore(dir.path() / "prefs.sqlite");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().domain, "SQLite");
}

// Writers: a forked child process, plus two store objects in this process
// written from two threads each, all at once on one file. No write may be
// lost and no revision may be handed out twice.
TEST(PreferenceStoreConcurrencyTest, WritersInTwoProcessesAndManyThreadsLoseNothing) {
  TempDir dir;
  const auto file = dir.path() / "prefs.sqlite";
  constexpr int kChildWrites = 150, kThreadWrites = 60;
  auto keyOf = [](const std::string& writer, int i) { return writer + "/" + std::to_string(i); };

  // Fork before this process opens the file: SQLite state must not cross a fork.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto store = openSqlitePreferenceStore(file);
    bool ok = store.ok();
    for (int i = 0; ok && i < kChildWrites; ++i) {
      ok = store.value()->setValue(keyOf("child", i), std::int64_t{i}).ok() &&
           store.value()->setValue("shared", std::int64_t{i}).ok();
    }
    _exit(ok ? 0 : 1);
  }

  std::vector<std::unique_ptr<PreferenceStore>> stores;
  stores.push_back(openStore(file));
  stores.push_back(openStore(file));
  ASSERT_TRUE(stores[0] && stores[1]);
  std::vector<std::thread> writers;
  std::vector<std::string> names;
  for (int s = 0; s < 2; ++s) {
    for (int t = 0; t < 2; ++t) names.push_back("store" + std::to_string(s) + "thread" + std::to_string(t));
  }
  std::atomic<int> failures{0};
  for (std::size_t w = 0; w < names.size(); ++w) {
    writers.emplace_back([&, w] {
      auto& store = *stores[w / 2];
      for (int i = 0; i < kThreadWrites; ++i) {
        if (!store.setValue(keyOf(names[w], i), std::string(names[w]) + std::to_string(i)).ok()) ++failures;
        if (!store.setValue("shared", std::int64_t{-i}).ok()) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  int childStatus = 0;
  ASSERT_EQ(waitpid(child, &childStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
  EXPECT_EQ(failures.load(), 0);

  auto reader = openStore(file);
  std::set<std::uint64_t> revisions;
  for (int i = 0; i < kChildWrites; ++i) {
    EXPECT_EQ(reader->intValue(keyOf("child", i), -1), i);
    revisions.insert(reader->revision(keyOf("child", i)));
  }
  for (const auto& name : names) {
    for (int i = 0; i < kThreadWrites; ++i) {
      EXPECT_EQ(reader->textValue(keyOf(name, i), ""), name + std::to_string(i));
      revisions.insert(reader->revision(keyOf(name, i)));
    }
  }
  EXPECT_EQ(revisions.size(), std::size_t{kChildWrites + 4 * kThreadWrites});
  EXPECT_EQ(revisions.count(0), 0u);
  // The last write of "shared" came after every other write.
  EXPECT_GT(reader->revision("shared"), *revisions.rbegin());
}

// A program that opens the file while another is still setting it up (here:
// holding the write lock of a file not yet in WAL mode) waits for it instead
// of failing; SQLite itself answers this case with BUSY at once.
TEST(PreferenceStoreConcurrencyTest, OpeningWaitsForAnotherProgramSettingUpTheFile) {
  TempDir dir;
  const auto file = dir.path() / "prefs.sqlite";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE setup(x); BEGIN IMMEDIATE; INSERT INTO setup VALUES (1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  std::string failure;
  std::thread opener([&] {
    auto store = openSqlitePreferenceStore(file);
    if (!store.ok()) failure = store.error().description;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  opener.join();
  sqlite3_close(other);
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace velmora::platform
