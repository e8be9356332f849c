/*
 * Builds a backup in two stages: the data is copied into a staging folder, then archived from
 * those copies. Sizes and digests are taken from the copies, so later changes to the live files
 * cannot make the manifest disagree with the parts. The manifest is the archive's first entry,
 * which is why all parts are measured before anything is written. The archive grows under a
 * temporary name and is renamed to the requested one only once it is complete and synced. Failures
 * come back as error values, and the staging folder goes when writeBackup returns.
 */
#include "keep/backup.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "keep/archive.h"
#include "platform/durable_files.h"
#include "platform/secrets.h"
#include "platform/sha256.h"
#include "platform/sqlite_backup.h"
#include "settings/character_switch.h"
#include "settings/preference_keys.h"

namespace velmora::keep {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kChunk = 256 * 1024;

struct Part {
  std::string name;   // in the archive and the data folder
  fs::path staged;    // its copy in the staging folder
  std::uint64_t size = 0;
  std::string sha256;
};

// Removes the staging folder however the backup ends.
struct StagingFolder {
  fs::path path;
  // Uses the overload with an error code, because an exception leaving a destructor would end the
  // process. A folder that was never made is no problem either.
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

platform::Result<std::string> digestOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return platform::Error::own("cannot read " + file.string());
  platform::Sha256 digest;
  std::string chunk(kChunk, '\0');
  // The last read usually comes up short and fails, yet its bytes count, hence the gcount() test.
  // A 600 KiB file is added as 256, 256 and 88 KiB; the read after that gives 0 and ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    digest.add(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return platform::Error::own("cannot read " + file.string());
  return digest.hexDigest();
}

// Needs the copy to be in place already: it fills in size and digest from `part.staged`, not from
// the live file.
platform::Status stagePart(Part& part) {
  std::error_code ec;
  part.size = fs::file_size(part.staged, ec);
  if (ec) return platform::Error::own("cannot read " + part.staged.string() + ": " + ec.message());
  auto digest = digestOf(part.staged);
  if (!digest) return digest.error();
  part.sha256 = std::move(digest).value();
  return platform::okStatus();
}

platform::Result<std::vector<std::string>> characterNames(const platform::PreferenceStore& prefs) {
  auto saved = settings::savedCharacterNames(prefs);
  if (!saved) return saved.error();
  // The agentName value may or may not be among the saved names; the set keeps it once and puts
  // the names in order.
  std::set<std::string> names(saved.value().begin(), saved.value().end());
  names.insert(prefs.textValue(settings::keys::agentName.name, std::string(settings::keys::agentName.fallback)));
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

// The length test rules out a bare ".jpg" and makes name[0] valid for the empty name too. The
// ending is matched by case, so "a.jpg" passes and "a.JPG" does not.
bool isPictureFile(std::string_view name) { return name.size() > 4 && name.ends_with(".jpg") && name[0] != '.'; }
bool isAudioFile(std::string_view name) { return name.size() > 4 && name.ends_with(".mp3") && name[0] != '.'; }

platform::Result<BackupSummary> writeBackup(const platform::Paths& paths, const platform::PreferenceStore& prefs,
                                            platform::Clock& clock, const fs::path& file,
                                            const BackupOptions& options) {
  auto names = characterNames(prefs);
  if (!names) return names.error();

  std::error_code ec;
  StagingFolder staging{paths.tmp() / ("backup-" + platform::randomToken(8))};
  // Making the documents folder makes the staging folder above it too; copy_file does not create
  // missing folders.
  fs::create_directories(staging.path / kDocumentsFolder, ec);
  if (ec) return platform::Error::own("cannot make the staging folder: " + ec.message());

  std::vector<Part> parts;
  BackupSummary summary;
  summary.characters = names.value();
  parts.push_back({std::string(kStorePartName), staging.path / kStorePartName, 0, {}});
  // A plain copy of an SQLite file taken during a write can be torn, so the store goes through
  // copyDatabase and not through copyIn.
  if (auto copied = platform::copyDatabase(paths.preferences(), parts.back().staged); !copied) return copied.error();
  const auto copyIn = [&](const fs::path& from, const std::string& name) -> platform::Status {
    parts.push_back({name, staging.path / name, 0, {}});
    fs::copy_file(from, parts.back().staged, ec);
    if (ec) return platform::Error::own("cannot copy " + from.string() + ": " + ec.message());
    return platform::okStatus();
  };
  // The links file is optional: when it is absent the backup has no such part, and that is no
  // error.
  if (fs::is_regular_file(paths.dataDir() / kLinksPartName, ec)) {
    if (auto copied = copyIn(paths.dataDir() / kLinksPartName, std::string(kLinksPartName)); !copied) {
      return copied.error();
    }
  }
  std::vector<std::string> documents;
  for (const auto& entry : fs::directory_iterator(paths.documents(), ec)) {
    // A separate error code, so that one unreadable entry is skipped without disturbing `ec`,
    // which is checked after the loop for a folder that cannot be opened.
    std::error_code unreadable;
    if (!entry.is_regular_file(unreadable)) continue;
    const std::string name = entry.path().filename().string();
    const bool picture = isPictureFile(name);
    const bool audio = options.withAudio && isAudioFile(name);
    // Names the archive cannot carry, such as one over 100 bytes, are left out of both parts and
    // counts here; ArchiveWriter::begin would refuse them and fail the whole backup.
    if ((picture || audio) && isArchivePartName(std::string(kDocumentsFolder) + "/" + name)) {
      documents.push_back(name);
      summary.pictures += picture;
      summary.audio += audio;
    }
  }
  if (ec) return platform::Error::own("cannot list " + paths.documents().string() + ": " + ec.message());
  // Directory order is unspecified; sorting gives the parts a stable order.
  std::sort(documents.begin(), documents.end());
  for (const std::string& name : documents) {
    if (auto copied = copyIn(paths.documents() / name, std::string(kDocumentsFolder) + "/" + name); !copied) {
      return copied.error();
    }
  }

  json manifest{{"format", kBackupFormat},
                {"version", kBackupVersion},
                {"createdAt", std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count()},
                {"appVersion", options.appVersion},
                {"characters", summary.characters},
                {"counts", {{"characters", summary.characters.size()}, {"pictures", summary.pictures},
                            {"audio", summary.audio}}},
                {"parts", json::array()}};
  std::uint64_t total = 0;
  // `total` leaves out the manifest, as `done` does below, so progress ends exactly at the total.
  for (Part& part : parts) {
    if (auto staged = stagePart(part); !staged) return staged.error();
    manifest["parts"].push_back({{"name", part.name}, {"size", part.size}, {"sha256", part.sha256}});
    total += part.size;
  }
  const std::string manifestText = manifest.dump(2);

  // The same folder as the target, so the rename stays within one file system: "b.tar" is written
  // as ".b.tar.partial".
  const fs::path partial = file.parent_path() / ("." + file.filename().string() + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return platform::Error::own("cannot write " + partial.string());
    ArchiveWriter archive(out);
    // Closes the stream before removing the file and hands the error back, so no failed write
    // leaves a partial file behind.
    const auto failed = [&](const platform::Error& error) {
      out.close();
      fs::remove(partial, ec);
      return error;
    };
    if (auto s = archive.begin(kManifestName, manifestText.size()); !s) return failed(s.error());
    if (auto s = archive.write(manifestText); !s) return failed(s.error());
    std::uint64_t done = 0;
    std::string chunk(kChunk, '\0');
    for (const Part& part : parts) {
      if (auto s = archive.begin(part.name, part.size); !s) return failed(s.error());
      std::ifstream in(part.staged, std::ios::binary);
      std::uint64_t left = part.size;
      while (left > 0) {
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
        in.read(chunk.data(), want);
        // The header has already announced part.size, so a copy that yields fewer bytes must stop
        // the backup.
        if (in.gcount() != want) return failed(platform::Error::own("cannot read " + part.staged.string()));
        if (auto s = archive.write(std::string_view(chunk.data(), static_cast<std::size_t>(want))); !s) {
          return failed(s.error());
        }
        left -= static_cast<std::uint64_t>(want);
        done += static_cast<std::uint64_t>(want);
        // Called once per chunk: a lone 600 KiB part reports 256, 512 and 600 KiB. An empty part
        // reports nothing.
        if (options.progress) options.progress(done, total);
      }
    }
    if (auto s = archive.finish(); !s) return failed(s.error());
  }
  // The block above has closed the stream by now. Syncing before the rename keeps a crash from
  // leaving the final name on data that never reached the disk.
  if (auto synced = platform::syncFile(partial); !synced) {
    fs::remove(partial, ec);
    return synced.error();
  }
  fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, ec);
    return platform::Error::own("cannot write " + file.string() + ": " + ec.message());
  }
  // The rename itself lasts only once the folder is synced. A bare file name has an empty parent
  // path, which stands for the current folder. On an error here the finished file is already in
  // place.
  if (auto synced = platform::syncDirectory(file.parent_path().empty() ? fs::path(".") : file.parent_path());
      !synced) {
    return synced.error();
  }
  summary.bytes = fs::file_size(file, ec);
  return summary;
}

}  // namespace velmora::keep
