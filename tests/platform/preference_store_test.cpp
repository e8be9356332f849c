#include "platform/preference_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <fstream>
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

// Overwrites the head of the preferences table's first page (the second page
// of the file; every key lookup ends there) with noise, as a failing disk
// might. The store must be closed, so the file holds every write.
void damageTablePage(const std::filesystem::path& file) {
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  bytes.seekp(65536);
  const std::string noise(64, '\xA5');
  bytes.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  ASSERT_TRUE(bytes.good());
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
  EXPECT_EQ(reopened->keys().value(), expectedKeys);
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

// A row edited by another tool is held, not lost: typed readers see their
// default, and read() hands back what the row holds so a writer can keep it.
TEST_F(PreferenceStoreTest, RowsEditedBehindItsBackReadAsHeldNotAsDeclared) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    const char* rows =
        "INSERT INTO preferences(key, type, value, revision) VALUES"
        " ('textAsInteger', 'integer', 'abc', 1),"
        " ('boolOutOfRange', 'bool', 7, 2),"
        " ('unknownType', 'mystery', 1.5, 3),"
        " ('nullText', 'text', NULL, 4),"
        " ('blobAsText', 'text', x'00ff', 5),"
        " ('textAsData', 'data', '[]', 6);";
    EXPECT_EQ(sqlite3_exec(raw, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  const std::pair<const char*, PrefValue> held[] = {
      {"textAsInteger", std::string("abc")},
      {"boolOutOfRange", std::int64_t{7}},
      {"unknownType", 1.5},
      {"nullText", Bytes{}},
      {"blobAsText", Bytes{std::string("\0\xff", 2)}},
      {"textAsData", std::string("[]")},
  };
  for (const auto& [key, value] : held) {
    EXPECT_EQ(store().value(key), std::nullopt) << key;
    EXPECT_EQ(store().intValue(key, 42), 42) << key;
    EXPECT_EQ(store().textValue(key, "dflt"), "dflt") << key;
    EXPECT_EQ(store().dataValue(key), std::nullopt) << key;
    auto read = store().read(key);
    ASSERT_TRUE(read.ok() && read.value().has_value()) << key;
    EXPECT_FALSE(read.value()->asDeclared) << key;
    EXPECT_EQ(read.value()->value, value) << key;
    EXPECT_NE(read.value()->revision, 0u) << key;
  }
  // The store still writes over such a row.
  ASSERT_TRUE(store().setValue("textAsInteger", std::int64_t{3}).ok());
  EXPECT_EQ(store().intValue("textAsInteger", 0), 3);
}

// Damaged pages: the read is an error, never "absent" and never a default
// that an update would write back.
TEST_F(PreferenceStoreTest, AReadThatFailsIsAnErrorNotAnAbsentKey) {
  ASSERT_TRUE(store().setValue("count", std::int64_t{41}).ok());
  ASSERT_TRUE(store().read("never").ok() && !store().read("never").value().has_value());
  store_.reset();
  damageTablePage(file());

  auto damaged = openStore(file());
  ASSERT_TRUE(damaged);
  auto read = damaged->read("count");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().domain, "SQLite");
  EXPECT_EQ(damaged->intValue("count", -1), -1) << "a setting reader still gets its default";
  bool changeCalled = false;
  auto updated = damaged->update("count", [&](const std::optional<StoredValue>&) {
    changeCalled = true;
    return std::optional<PrefValue>(std::int64_t{1});
  });
  EXPECT_FALSE(updated.ok());
  EXPECT_FALSE(changeCalled) << "nothing is computed from a value that could not be read";
  EXPECT_FALSE(damaged->writeValueIfRevision("count", std::int64_t{1}, 0).ok());
}

// Writes that depend on what is stored: a conditional write and an update.
TEST_F(PreferenceStoreTest, ConditionalWritesAndUpdatesActOnlyOnWhatIsStoredNow) {
  auto second = openStore(file());
  auto first = store().writeValueIfRevision("doc", std::string("v1"), 0);
  ASSERT_TRUE(first.ok() && first.value().has_value()) << "absent, as expected";
  auto again = second->writeValueIfRevision("doc", std::string("v2"), 0);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().has_value()) << "no longer absent";
  auto stale = store().writeValueIfRevision("doc", std::string("v3"), *first.value() + 1000);
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(stale.value().has_value());
  EXPECT_EQ(second->textValue("doc", ""), "v1") << "a refused write writes nothing";
  auto current = second->writeValueIfRevision("doc", std::string("v4"), *first.value());
  ASSERT_TRUE(current.ok() && current.value().has_value());
  EXPECT_EQ(store().revision("doc"), *current.value());
  EXPECT_EQ(store().textValue("doc", ""), "v4");

  std::vector<std::optional<StoredValue>> seen;
  auto appendLine = [&](const std::optional<StoredValue>& stored) {
    seen.push_back(stored);
    return std::optional<PrefValue>(textFrom(declaredValue(stored), "") + "+line");
  };
  ASSERT_TRUE(store().update("story", appendLine).ok());
  auto updated = second->update("story", appendLine);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), PrefValue(std::string("+line+line")));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].has_value()) << "the first update saw an unwritten key";
  const auto before = store().revision("story");
  auto unchanged = store().update("story", [](const std::optional<StoredValue>&) { return std::optional<PrefValue>(); });
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged.value().has_value());
  EXPECT_EQ(store().revision("story"), before) << "a change that leaves the key alone writes nothing";
  EXPECT_EQ(store().textValue("story", ""), "+line+line");
}

// Several keys move together or not at all; another store object's write
// is seen by the next transaction, never lost under it.
TEST_F(PreferenceStoreTest, UpdatingSeveralKeysWritesAllOrNothing) {
  auto second = openStore(file());
  ASSERT_TRUE(store().setValue("a", std::int64_t{1}).ok());
  ASSERT_TRUE(store().setValue("gone", std::string("x")).ok());
  const std::vector<std::string> keys = {"a", "b", "gone"};
  std::vector<std::optional<StoredValue>> seen;
  auto moved = second->updateKeys(keys, [&](const std::vector<std::optional<StoredValue>>& current)
                                            -> Result<PreferenceStore::KeyWrites> {
    seen = current;
    return PreferenceStore::KeyWrites{{"a", PrefValue(std::int64_t{2})},
                                      {"b", PrefValue(std::string("new"))},
                                      {"gone", std::nullopt},
                                      {"unread", PrefValue(true)}};
  });
  ASSERT_TRUE(moved.ok()) << moved.error().description;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(declaredValue(seen[0]), PrefValue(std::int64_t{1}));
  EXPECT_FALSE(seen[1].has_value());
  EXPECT_EQ(store().intValue("a", 0), 2);
  EXPECT_EQ(store().textValue("b", ""), "new");
  EXPECT_FALSE(store().read("gone").value().has_value());
  EXPECT_TRUE(store().boolValue("unread", false));

  const auto revision = store().revision("a");
  auto refused = store().updateKeys(keys, [](const std::vector<std::optional<StoredValue>>&)
                                              -> Result<PreferenceStore::KeyWrites> {
    return Error::own("no such entry");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description, "no such entry");
  EXPECT_EQ(store().revision("a"), revision) << "a refused change writes nothing";
}

// A byte that is not UTF-8 from any writer must never make a stored text
// undecodable for its readers: it is stored as U+FFFD, data stays as given.
TEST_F(PreferenceStoreTest, TextIsStoredAsWellFormedUtf8WhicheverWayItIsWritten) {
  const std::string bad = "caf\xE9 \xF0\x9F here";
  const std::string repaired = "caf\uFFFD \uFFFD here";
  ASSERT_TRUE(store().setValue("plain", bad).ok());
  ASSERT_TRUE(store().writeValueIfRevision("checked", bad, 0).ok());
  auto updated = store().update("updated", [&](const std::optional<StoredValue>&) { return std::optional<PrefValue>(bad); });
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), PrefValue(repaired)) << "an update returns what it stored";
  ASSERT_TRUE(store().setValue("data", Bytes{bad}).ok());
  store_.reset();

  auto reopened = openStore(file());
  for (const char* key : {"plain", "checked", "updated"}) EXPECT_EQ(reopened->textValue(key, ""), repaired) << key;
  EXPECT_EQ(reopened->dataValue("data"), bad);
}

// Created owner-only whatever the umask: the file holds the user's own key
// and the whole conversation.
TEST(PreferenceStoreFilesTest, TheFilesItCreatesAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const mode_t saved = umask(0);
  auto store = openStore(dir.path() / "prefs.sqlite");
  umask(saved);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setValue("myAPIKey", std::string("sk-secret")).ok());
  for (const char* name : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm"}) {
    struct stat info {};
    ASSERT_EQ(stat((dir.path() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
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

// Adds one to "counter" in one transaction, as the engine's counters do.
bool addOne(PreferenceStore& store) {
  return store
      .update("counter",
              [](const std::optional<StoredValue>& stored) {
                return std::optional<PrefValue>(intFrom(declaredValue(stored), 0) + 1);
              })
      .ok();
}

// Writers: a forked child process, plus two store objects in this process
// written from two threads each, all at once on one file. No write may be
// lost, no revision may be handed out twice, and a counter every writer adds
// to counts every step.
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
           store.value()->setValue("shared", std::int64_t{i}).ok() && addOne(*store.value());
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
        if (!addOne(store)) ++failures;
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
  EXPECT_EQ(reader->intValue("counter", 0), kChildWrites + 4 * kThreadWrites) << "no update lost a step";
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
