/*
 * Takes data folders through writeBackup and restoreBackup and compares what comes out with what
 * went in. One half of the tests uses real backups of a filled folder. The other builds tar
 * archives and manifests by hand, each spoiled in one respect, and expects a refusal that leaves
 * the target folder as it was. Several checks count what lies beside the data folder, because a
 * restore must clear away its working folder whether it succeeds or fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "keep/archive.h"
#include "keep/backup.h"
#include "keep/restore.h"
#include "platform/clock.h"
#include "platform/sha256.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace velmora::keep {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::bytesOf;

// Replaces whatever the file held, which lets the loop over malformed backups use one path again
// and again. The folder must already exist.
void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every key of a store with its value, for comparing two stores whole.
std::map<std::string, platform::PrefValue> everything(const platform::PreferenceStore& prefs) {
  // The map sorts by key, so two stores compare equal whatever order they list their keys in.
  std::map<std::string, platform::PrefValue> values;
  for (const std::string& key : prefs.keys().value()) values.emplace(key, prefs.read(key).value()->value);
  return values;
}

// A data folder holding two characters' whole selves, pictures and audio.
class DataFolder {
 public:
  // Uses dir, which is therefore declared before paths. Members are destroyed in reverse, so the
  // store is closed before its folder is removed.
  DataFolder() : paths(platform::Paths::under(dir.path() / "data").value()) {
    prefs = platform::openSqlitePreferenceStore(paths.preferences()).value();
  }

  // A failing ASSERT here leaves only this function, not the test that called it.
  void fill() {
    // Covers text, a flag, a floating-point number, an integer and raw bytes, so a type lost on
    // the way shows up in the comparison. The bytes have an explicit length because they begin
    // with a NUL. Noor appears only in keys that carry her name, while Mira is the current agent
    // too.
    const std::pair<std::string, platform::PrefValue> values[] = {
        {"agentName", std::string("Mira")},
        {"userName", std::string("Sam")},
        {"allowNSFW", false},
        {"modelTemperature", 0.7},
        {"currentConverstaionCount", std::int64_t{42}},
        {"messagesWithMira", std::string(R"([{"text":"Hello","user":true}])")},
        {"memoriesWithMira", std::string(R"([{"context":"Sam likes tea"}])")},
        {"reflectionsWithMira", std::string(R"([{"id":1}])")},
        {"characterWithNoor", std::string(R"({"traits":"calm","storyMilestone":"met"})")},
        {"messagesWithNoor", std::string(R"([{"text":"Hi Noor","user":true}])")},
        {"embeddings", platform::Bytes{std::string("\0\1\2\xff", 4)}},
    };
    for (const auto& [key, value] : values) ASSERT_TRUE(prefs->setValue(key, value)) << key;
    writeFile(paths.documents() / "mira.jpg", "\xff\xd8 mira's picture");
    writeFile(paths.documents() / "noor.jpg", "\xff\xd8 noor's picture");
    // The reply is carried over only with audio switched on. The recording below is left out
    // either way.
    writeFile(paths.documents() / "reply-1.mp3", "ID3 spoken reply");
    writeFile(paths.documents() / "recording.m4a", "not kept");
    writeFile(paths.dataDir() / "links.json", R"({"privacy":"https://example.invalid"})");
  }

  // Copies from the store while it is still open, as it would be in a running app. The fixed
  // version text is what the manifest is later checked for.
  platform::Result<BackupSummary> backUp(const fs::path& file, bool withAudio = false) {
    return writeBackup(paths, *prefs, clock, file, BackupOptions{withAudio, "1.2.3", {}});
  }

  testing::TempDir dir;
  platform::Paths paths;
  std::unique_ptr<platform::PreferenceStore> prefs;
  // A clock that stands still makes the backup's creation time an exact value to compare.
  platform::ManualClock clock{platform::TimePoint{std::chrono::seconds(1'800'000'000)}};
};

TEST(BackupTest, RestoredIntoAFreshFolderGivesBackEveryValueAndPicture) {
  DataFolder original;
  original.fill();
  const fs::path file = original.dir.file("velmora.backup");
  auto summary = original.backUp(file);
  ASSERT_TRUE(summary) << summary.error().description;
  EXPECT_EQ(summary.value().characters, (std::vector<std::string>{"Mira", "Noor"}));
  EXPECT_EQ(summary.value().pictures, 2u);
  // The hidden name beside the target is the unfinished file; once the backup is complete, only
  // the final name may remain.
  EXPECT_FALSE(fs::exists(original.dir.file(".velmora.backup.partial")));
  EXPECT_TRUE(fs::is_empty(original.paths.tmp())) << "the staging folder is removed";

  // A separate temporary folder, so that anything a restore leaves next to its target can be
  // noticed below.
  testing::TempDir elsewhere;
  const fs::path fresh = elsewhere.file("fresh");
  ASSERT_TRUE(platform::Paths::under(fresh));
  auto restored = restoreBackup(fresh, file);
  ASSERT_TRUE(restored) << restored.error().description;
  EXPECT_EQ(restored.value().createdAt, 1'800'000'000);
  EXPECT_EQ(restored.value().appVersion, "1.2.3");

  auto store = platform::openSqlitePreferenceStore(fresh / "prefs.sqlite");
  ASSERT_TRUE(store);
  // Compares every key and value with its type, not just a few samples.
  EXPECT_EQ(everything(*store.value()), everything(*original.prefs));
  EXPECT_EQ(bytesOf(fresh / "Documents/mira.jpg"), "\xff\xd8 mira's picture");
  EXPECT_EQ(bytesOf(fresh / "Documents/noor.jpg"), "\xff\xd8 noor's picture");
  EXPECT_EQ(bytesOf(fresh / "links.json"), R"({"privacy":"https://example.invalid"})");
  EXPECT_FALSE(fs::exists(fresh / "Documents/reply-1.mp3")) << "audio only when asked";
  EXPECT_FALSE(fs::exists(fresh / "Documents/recording.m4a"));
  // The restore prepares its data beside the target folder, so that is where a forgotten working
  // folder would lie.
  for (const auto& entry : fs::directory_iterator(elsewhere.path())) {
    EXPECT_EQ(entry.path().filename(), "fresh") << "nothing is left beside the folder";
  }
}

// The store changes after the backup was written; the restored one must show the earlier name.
TEST(BackupTest, AudioComesAlongWhenAskedAndAStoreWrittenMeanwhileStaysWhole) {
  DataFolder original;
  original.fill();
  const fs::path file = original.dir.file("with-audio.backup");
  ASSERT_TRUE(original.backUp(file, true));
  // The app keeps writing after the copy; the backup holds the moment before.
  ASSERT_TRUE(original.prefs->setValue("userName", std::string("Later")));

  DataFolder target;
  auto restored = restoreBackup(target.paths.dataDir(), file);
  ASSERT_TRUE(restored) << restored.error().description;
  // Of the two sound files only the MP3 reply counts.
  EXPECT_EQ(restored.value().audio, 1u);
  EXPECT_EQ(bytesOf(target.paths.documents() / "reply-1.mp3"), "ID3 spoken reply");
  // Opened anew from the path, because target.prefs was opened on the store as it was before the
  // restore.
  auto store = platform::openSqlitePreferenceStore(target.paths.preferences());
  EXPECT_EQ(store.value()->textValue("userName", ""), "Sam");
}

// Documents are replaced as a whole, so a picture the backup does not know disappears. A file in
// the data folder that backups do not carry, such as the key here, stays.
TEST(BackupTest, ARestoreReplacesTheOldDataButKeepsTheMachinesOwnFiles) {
  DataFolder original;
  original.fill();
  const fs::path file = original.dir.file("b");
  ASSERT_TRUE(original.backUp(file));

  DataFolder target;
  ASSERT_TRUE(target.prefs->setValue("agentName", std::string("Old")));
  writeFile(target.paths.documents() / "old.jpg", "old picture");
  writeFile(target.paths.dataDir() / "tls-key.pem", "machine key");
  // Closes the old store before its file is replaced.
  target.prefs.reset();
  ASSERT_TRUE(restoreBackup(target.paths.dataDir(), file));
  EXPECT_FALSE(fs::exists(target.paths.documents() / "old.jpg"));
  EXPECT_EQ(bytesOf(target.paths.dataDir() / "tls-key.pem"), "machine key");
  auto store = platform::openSqlitePreferenceStore(target.paths.preferences());
  EXPECT_EQ(store.value()->textValue("agentName", ""), "Mira");
}

// A backup built part by part, so a test can damage any piece of it.
struct Piece {
  std::string name;
  // Whatever size it has, archiveOf pads it to full blocks.
  std::string bytes;
};

// Computes the ustar header checksum: the sum of all 512 bytes with the checksum's own eight bytes
// counted as blanks. It must run after every other change to the header.
void sealHeader(std::string& archive, std::size_t at) {
  std::fill_n(archive.begin() + static_cast<std::ptrdiff_t>(at + 148), 8, ' ');
  unsigned sum = 0;
  // Through unsigned char, since bytes above 7F would otherwise count as negative where char is
  // signed.
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(archive[at + i]);
  char digits[8];
  // Six octal digits are enough: 512 bytes of 255 add up to 130,560, which is 377000 in octal.
  std::snprintf(digits, sizeof digits, "%06o", sum);
  // Copies the six digits and the NUL. The eighth byte keeps the blank from above, which is how
  // ustar ends this field.
  std::copy_n(digits, 7, archive.begin() + static_cast<std::ptrdiff_t>(at + 148));
}

// A ustar archive written here from the format, not by ArchiveWriter, so it
// may hold names the writer refuses.
std::string archiveOf(const std::vector<Piece>& pieces) {
  std::string archive;
  for (const Piece& piece : pieces) {
    const std::size_t at = archive.size();
    // Fields that are not set below stay zero.
    archive.append(512, '\0');
    // The name field holds 100 bytes; a longer name is cut.
    std::copy_n(piece.name.begin(), std::min<std::size_t>(piece.name.size(), 100), archive.begin() + static_cast<std::ptrdiff_t>(at));
    // The size is written as eleven octal digits and a NUL: 10 bytes become "00000000012".
    std::snprintf(archive.data() + at + 124, 12, "%011llo", static_cast<unsigned long long>(piece.bytes.size()));
    archive[at + 156] = '0';
    // Magic and version together. The literal is split so that the zeros are not taken into the
    // octal escape before them.
    std::copy_n("ustar\0" "00", 8, archive.begin() + static_cast<std::ptrdiff_t>(at + 257));
    sealHeader(archive, at);
    archive += piece.bytes;
    // Fills up to a full block: 700 bytes get 324 more. The outer remainder makes it 0 instead of
    // 512 when the size already fits.
    archive.append((512 - piece.bytes.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of a tar archive.
  archive.append(1024, '\0');
  return archive;
}

// Gives the entry whose header starts at `at` another type, with a header
// checksum that matches again.
void retype(std::string& archive, std::size_t at, char type) {
  archive[at + 156] = type;
  sealHeader(archive, at);
}

// Lists each part with its true size and hash, so a test can spoil a single field and leave the
// rest valid. The other fields are fixed and do not follow the parts.
json manifestFor(const std::vector<Piece>& parts) {
  json manifest{{"format", "velmora-backup"}, {"version", 1}, {"createdAt", 1}, {"appVersion", "1"},
                {"characters", {"Mira"}}, {"counts", {{"characters", 1}, {"pictures", 0}, {"audio", 0}}},
                {"parts", json::array()}};
  for (const Piece& part : parts) {
    manifest["parts"].push_back(
        {{"name", part.name}, {"size", part.bytes.size()}, {"sha256", platform::sha256Hex(part.bytes)}});
  }
  return manifest;
}

// Tries each malformed backup on the same target in turn, so a case that changed anything would
// show up at once in the checks after it.
TEST(BackupTest, MalformedBackupsAreRefusedAndChangeNothing) {
  DataFolder source;
  source.fill();
  const fs::path good = source.dir.file("good");
  ASSERT_TRUE(source.backUp(good));
  const std::string goodBytes = bytesOf(good);
  // The bytes of a real store, so the cases that contain it cannot fail merely for having a bad
  // database.
  const Piece store{"prefs.sqlite", bytesOf(source.paths.dataDir() / "prefs.sqlite")};
  const Piece picture{"Documents/mira.jpg", "\xff\xd8 picture"};
  // Puts the manifest in front, where a restore expects it. It does not list itself among the
  // parts.
  const auto withManifest = [&](json manifest, std::vector<Piece> parts) {
    parts.insert(parts.begin(), Piece{"manifest.json", manifest.dump()});
    return archiveOf(parts);
  };
  std::string flipped = goodBytes;
  // Turns the "n" into "N" inside the picture. Length and headers stay right, so only the part's
  // hash gives it away.
  flipped[flipped.find("noor's picture")] ^= 0x20;
  std::string badHeaderSum = goodBytes;
  // Changes the first header without sealing it again, unlike retype, so its checksum no longer
  // matches.
  badHeaderSum[0] ^= 1;
  std::string symlink = archiveOf({{"manifest.json", manifestFor({store}).dump()}, store});
  // Holds as long as the manifest's text fits into one block of 512 bytes.
  retype(symlink, 1024, '2');  // the store's header follows the manifest's two blocks

  json newer = manifestFor({store});
  newer["version"] = 2;
  json outside = manifestFor({store, {"../escape.jpg", "x"}});
  json absolute = manifestFor({store});
  // Added to the manifest only; no such entry is in the archive.
  absolute["parts"].push_back({{"name", "/etc/passwd"}, {"size", 1}, {"sha256", std::string(64, 'a')}});
  json foreignPart = manifestFor({store, {"Documents/run.sh", "x"}});
  json twice = manifestFor({store, store});
  json noStore = manifestFor({picture});
  json hugePart = manifestFor({store});
  // Claims 1 TiB for a small part. The operand has to be 64 bits wide for the shift.
  hugePart["parts"][0]["size"] = std::uint64_t{1} << 40;
  json wrongType = manifestFor({store});
  wrongType["parts"][0]["size"] = "12";
  // Size and hash match the bytes here, so the fault can only be found by looking at the store
  // itself.
  json damagedStore = manifestFor({{"prefs.sqlite", "not SQLite at all"}});

  const std::pair<std::string, std::string> cases[] = {
      {"empty", ""},
      {"cut short", goodBytes.substr(0, goodBytes.size() / 2)},
      {"end missing", goodBytes.substr(0, goodBytes.size() - 1024)},
      {"a flipped byte", flipped},
      {"a header checksum", badHeaderSum},
      {"not an archive", std::string(4096, 'x')},
      {"a symbolic link", symlink},
      {"no manifest first", archiveOf({store, {"manifest.json", manifestFor({store}).dump()}})},
      {"manifest not JSON", withManifest("{", {store})},
      {"newer version", withManifest(newer, {store})},
      {"a path upwards", withManifest(outside, {store, {"../escape.jpg", "x"}})},
      {"an absolute path", withManifest(absolute, {store})},
      {"a foreign file", withManifest(foreignPart, {store, {"Documents/run.sh", "x"}})},
      {"a part twice", withManifest(twice, {store, store})},
      {"no store", withManifest(noStore, {picture})},
      {"a huge part", withManifest(hugePart, {store})},
      {"a size as text", withManifest(wrongType, {store})},
      {"an unlisted part", withManifest(manifestFor({store}), {store, picture})},
      {"a listed part missing", withManifest(manifestFor({store, picture}), {store})},
      {"parts out of order", withManifest(manifestFor({store, picture}), {picture, store})},
      {"a damaged store", withManifest(damagedStore, {{"prefs.sqlite", "not SQLite at all"}})},
  };
  DataFolder target;
  ASSERT_TRUE(target.prefs->setValue("agentName", std::string("Kept")));
  writeFile(target.paths.documents() / "kept.jpg", "kept picture");
  for (const auto& [what, bytes] : cases) {
    const fs::path file = target.dir.file("bad.backup");
    writeFile(file, bytes);
    auto restored = restoreBackup(target.paths.dataDir(), file);
    ASSERT_FALSE(restored) << what;
    // The description has to fit on one line.
    EXPECT_EQ(restored.error().description.find('\n'), std::string::npos) << what;
    // Only the backup with a higher version gets a code of its own; all other cases count as
    // malformed.
    EXPECT_EQ(restored.error().code, what == "newer version" ? kNewerBackup : kMalformedBackup)
        << what << ": " << restored.error().description;
    // Read through the store that was open during the attempt.
    EXPECT_EQ(target.prefs->textValue("agentName", ""), "Kept") << what;
    EXPECT_EQ(bytesOf(target.paths.documents() / "kept.jpg"), "kept picture") << what;
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.dir.path())) ++beside;
    // A working folder left behind by the refused restore would be a third entry.
    EXPECT_EQ(beside, 2u) << what << ": only the data folder and the file";
  }
}

// Calls the manifest parser alone, so the part it lists need not exist or be a real store.
TEST(BackupTest, ANewerBackupSaysSo) {
  json manifest = manifestFor({{"prefs.sqlite", "x"}});
  manifest["version"] = 7;
  auto parsed = parseManifest(manifest.dump());
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().description.find("newer Velmora"), std::string::npos) << parsed.error().description;
}

// Leftovers are recognised by a name made of a dot, the data folder's own name and ".restoring-".
// For "data" that matches ".data.restoring-abc" but not ".other.restoring-abc", which may belong
// to a restore of the folder next to it.
TEST(BackupTest, LeftoversOfAnInterruptedRestoreAreRemovedAndNothingElse) {
  testing::TempDir dir;
  const fs::path data = dir.file("data");
  fs::create_directories(data);
  // Holds a subfolder and a file, so removing it has to work on a folder that is not empty.
  fs::create_directories(dir.file(".data.restoring-abc/Documents"));
  writeFile(dir.file(".data.restoring-abc/prefs.sqlite"), "half");
  fs::create_directories(dir.file(".other.restoring-abc"));
  removeRestoreLeftovers(data);
  EXPECT_FALSE(fs::exists(dir.file(".data.restoring-abc")));
  EXPECT_TRUE(fs::exists(dir.file(".other.restoring-abc"))) << "another folder's restore";
  EXPECT_TRUE(fs::exists(data));
}

}  // namespace
}  // namespace velmora::keep
