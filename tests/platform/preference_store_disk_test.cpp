// What the SQLite preference store leaves on disk: nothing of a removed
// value once its remnants are erased, a write-ahead log that stays small,
// and a full disk that fails a write cleanly and works again once there is
// room.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/preference_store.h"
#include "support/file_bytes.h"
#include "support/full_disk.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using velmora::testing::FullDisk;
using velmora::testing::bytesOf;
using velmora::testing::sizeOf;
using velmora::testing::TempDir;

constexpr std::string_view kPhrase = "Zephyrine kept the lighthouse on Quillon Rock";
// The longest log a save may leave: just under twice the checkpoint
// threshold of 64 frames, each a 64 KiB page and its 24-byte header, after
// the 32-byte file header.
constexpr std::uintmax_t kLogBound = 2 * 64 * (65536 + 24) + 32;

std::unique_ptr<PreferenceStore> openStore(const std::filesystem::path& file) {
  auto store = openSqlitePreferenceStore(file);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().description);
  return store.ok() ? std::move(store).value() : nullptr;
}

std::filesystem::path logOf(const std::filesystem::path& file) { return file.string() + "-wal"; }

// Which of the store's files hold `phrase`, as raw bytes, while it is open.
std::string filesHolding(const std::filesystem::path& file, std::string_view phrase) {
  std::string found;
  for (const auto& path : {file, logOf(file)}) {
    if (bytesOf(path).find(phrase) != std::string::npos) found += path.filename().string() + " ";
  }
  return found;
}

// A conversation document of about `size` bytes, different for each `version`,
// that quotes the phrase throughout.
std::string conversation(std::size_t size, int version) {
  std::string text = "[";
  while (text.size() < size) {
    text += R"({"role":"user","content":"v)" + std::to_string(version) + " " + std::string(kPhrase) + R"("},)";
  }
  text.back() = ']';
  return text;
}

// Writes the conversation the way an older build did, without secure
// delete: three growing versions, so the first two lie in freed pages.
void writeWithoutSecureDelete(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA secure_delete=OFF", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* upsert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw,
                               "INSERT INTO preferences(key, type, value, revision) VALUES "
                               "('messagesWithVelmora', 'data', ?1, ?2) ON CONFLICT(key) DO UPDATE SET "
                               "value = excluded.value, revision = excluded.revision",
                               -1, &upsert, nullptr),
            SQLITE_OK);
  for (int version = 1; version <= 3; ++version) {
    const std::string text = conversation(100'000 * version, version);
    sqlite3_bind_blob64(upsert, 1, text.data(), text.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(upsert, 2, 100 + version);
    EXPECT_EQ(sqlite3_step(upsert), SQLITE_DONE) << sqlite3_errmsg(raw);
    sqlite3_reset(upsert);
  }
  sqlite3_finalize(upsert);
  sqlite3_close(raw);
}

void writeWithTheStore(PreferenceStore& store) {
  for (int version = 1; version <= 3; ++version) {
    ASSERT_TRUE(store.setValue("messagesWithVelmora", Bytes{conversation(100'000 * version, version)}).ok());
  }
}

TEST(PreferenceStoreDiskTest, AnErasedValueCanBeReadFromNeitherTheFileNorItsLog) {
  const struct {
    const char* writtenBy;
    bool olderBuild;
  } cases[] = {{"this store", false}, {"an older build, without secure delete", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writtenBy);
    TempDir dir;
    const auto file = dir.file("prefs.sqlite");
    auto store = openStore(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setValue("agentName", std::string("Velmora")).ok());
    ASSERT_TRUE(store->setValue("memoriesWithVelmora", Bytes{"[" + std::string(kPhrase) + "]"}).ok());
    if (c.olderBuild) {
      store.reset();
      writeWithoutSecureDelete(file);
      store = openStore(file);
      ASSERT_TRUE(store);
    } else {
      writeWithTheStore(*store);
    }
    ASSERT_NE(filesHolding(file, kPhrase), "") << "the conversation must be on disk to begin with";

    ASSERT_TRUE(store->remove("memoriesWithVelmora").ok());
    ASSERT_TRUE(store->remove("messagesWithVelmora").ok());
    auto erased = store->eraseRemnants();
    ASSERT_TRUE(erased.ok()) << erased.error().description;

    EXPECT_EQ(filesHolding(file, kPhrase), "") << "with the store still open";
    EXPECT_EQ(sizeOf(logOf(file)), 0u);
    EXPECT_EQ(store->textValue("agentName", ""), "Velmora") << "what was not removed stays";
    store.reset();
    EXPECT_EQ(filesHolding(file, kPhrase), "") << "after closing";
    EXPECT_EQ(openStore(file)->textValue("agentName", ""), "Velmora");
  }
}

TEST(PreferenceStoreDiskTest, TheLogStaysSmallThroughLargeSavesAndShrinksOnceAReaderLetsGo) {
  TempDir dir;
  const auto file = dir.file("prefs.sqlite");
  auto store = openStore(file);
  ASSERT_TRUE(store);
  for (int save = 0; save < 12; ++save) {
    ASSERT_TRUE(store->setValue("messagesWithVelmora", Bytes{conversation(3'000'000, save)}).ok());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(store->setValue("statusText", std::to_string(save * 10 + i)).ok());
    EXPECT_LE(sizeOf(logOf(file)), kLogBound) << "after save " << save;
  }

  // Another program reading through several saves keeps the pages it
  // reads, so the log has to grow; its next save after the reader is done
  // brings it back.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM preferences;", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int save = 0; save < 4; ++save) {
    ASSERT_TRUE(store->setValue("messagesWithVelmora", Bytes{conversation(3'000'000, 100 + save)}).ok());
  }
  EXPECT_GT(sizeOf(logOf(file)), kLogBound);
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
  ASSERT_TRUE(store->setValue("messagesWithVelmora", Bytes{conversation(3'000'000, 200)}).ok());
  EXPECT_LE(sizeOf(logOf(file)), kLogBound);
  EXPECT_EQ(store->dataValue("messagesWithVelmora"), conversation(3'000'000, 200));
}

// A 5 MB save with the disk short of room at different points: before the
// log has room for it, and with the log written but no room for the
// checkpoint to grow the file.
TEST(PreferenceStoreDiskTest, ASaveTheDiskHasNoRoomForIsAnErrorAndTheNextWorksOnceThereIsRoom) {
  const struct {
    std::int64_t freeBytes;
    std::optional<bool> saved;  // nullopt: depends on where the room runs out
  } cases[] = {{0, false}, {1 << 20, false}, {6 << 20, std::nullopt}, {12 << 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("free bytes " + std::to_string(c.freeBytes));
    FullDisk disk;
    TempDir dir;
    const auto file = dir.file("prefs.sqlite");
    auto store = openStore(file);
    ASSERT_TRUE(store);
    const std::string before = conversation(200'000, 1);
    const std::string larger = conversation(5'000'000, 2);
    ASSERT_TRUE(store->setValue("messagesWithVelmora", Bytes{before}).ok());

    disk.setFreeSpace(c.freeBytes);
    const auto save = store->setValue("messagesWithVelmora", Bytes{larger});
    if (c.saved) {
      EXPECT_EQ(save.ok(), *c.saved);
    }
    if (save.ok()) {
      EXPECT_EQ(store->dataValue("messagesWithVelmora"), larger);
    } else {
      EXPECT_EQ(save.error().code & 0xff, SQLITE_FULL) << save.error().description;
      EXPECT_EQ(store->dataValue("messagesWithVelmora"), before) << "the stored conversation is kept whole";
    }

    disk.setFreeSpace(FullDisk::kUnlimited);
    const std::string after = conversation(5'000'000, 3);
    const auto next = store->setValue("messagesWithVelmora", Bytes{after});
    ASSERT_TRUE(next.ok()) << next.error().description;
    EXPECT_LE(sizeOf(logOf(file)), kLogBound);
    store.reset();
    EXPECT_EQ(openStore(file)->dataValue("messagesWithVelmora"), after);
  }
}

}  // namespace
}  // namespace velmora::platform
