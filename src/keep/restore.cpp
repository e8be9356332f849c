/*
 * Parses a backup's manifest, checks the backup's parts against it while streaming, and swaps the
 * unpacked result in for a data folder. restoreBackup drives readBackup with two callbacks that
 * write each part into a hidden sibling folder; readBackup in turn lets parseManifest settle
 * names, sizes and order before it touches a part. Once the sibling exists, each failure up to the
 * exchange deletes it and leaves the data folder as it was. Restore and cleanup find the sibling
 * by the same prefix, so both must build it through leftoverPrefix.
 */
#include "keep/restore.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "keep/archive.h"
#include "keep/backup.h"
#include "platform/bounded_json.h"
#include "platform/durable_files.h"
#include "platform/secrets.h"
#include "platform/sha256.h"
#include "platform/sqlite_backup.h"

namespace velmora::keep {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parts pass through one buffer of this size, so even a store of several GiB is never held in
// memory whole.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMaxCharacters = 10'000;
// Counted in bytes, not characters; it bounds the app version, the character names and the part
// names alike.
constexpr std::size_t kMaxTextBytes = 1024;
constexpr std::string_view kLeftoverMarker = ".restoring-";
// Files of the old folder that belong to the machine, not to the backup.
constexpr std::string_view kMachineFiles[] = {"tls-certificate.pem", "tls-key.pem", "console.log", "console.log.1"};

// Gives every refusal of the content the code kMalformedBackup, so a caller can tell it from
// kNewerBackup and from plain I/O errors.
platform::Error malformed(const std::string& why) {
  return platform::Error{kMalformedBackup, "backup", "not a velmora backup: " + why};
}

// Lower case only, because readBackup compares this text directly with hexDigest(); 64 digits are
// the 32 bytes of a SHA-256.
bool isHexDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The parts a backup may carry, by name.
std::optional<std::uint64_t> sizeLimitOf(std::string_view name) {
  if (name == kStorePartName) return kMaxStoreBytes;
  if (name == kLinksPartName) return kMaxManifestBytes;
  const std::string folder = std::string(kDocumentsFolder) + "/";
  // Names accepted here are later joined to the unpacking folder as paths, so widening this list
  // widens what a backup can write. nullopt makes parseManifest refuse the whole backup.
  if (!name.starts_with(folder) || !isArchivePartName(name)) return std::nullopt;
  const std::string_view file = name.substr(folder.size());
  if (isPictureFile(file) || isAudioFile(file)) return kMaxDocumentBytes;
  return std::nullopt;
}

// Measures the string by reference first, so an oversized one is refused before it is copied.
std::optional<std::string> shortText(const json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxTextBytes) return std::nullopt;
  return value.get<std::string>();
}

// A missing key, a negative number, a fraction or a string all give nullopt; a written 0 is a
// valid count.
std::optional<std::uint64_t> count(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

// For a data folder "/srv/data" this is ".data.restoring-"; restoreBackup appends a random token
// to it.
fs::path leftoverPrefix(const fs::path& dataDir) {
  return "." + dataDir.filename().string() + std::string(kLeftoverMarker);
}

// The data folder without a trailing "/", so it has a file name.
fs::path plainFolder(const fs::path& dataDir) {
  // Making the path absolute gives a bare "data" a parent to hold the sibling folder.
  // "/srv/data/." normalizes to "/srv/data/", whose file name is empty, and the next line turns
  // that into "/srv/data".
  fs::path folder = fs::absolute(dataDir).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder;
}

}  // namespace

// Checks field by field and returns at the first one that fails, so a manifest that comes back has
// passed them all. Fields it does not know are ignored.
platform::Result<BackupManifest> parseManifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return malformed("its manifest is too large");
  auto parsed = platform::parseBoundedJson(text);
  if (!parsed) return malformed("its manifest is not JSON");
  const json& root = parsed.value();
  if (!root.is_object()) return malformed("its manifest is not an object");
  const auto format = root.find("format");
  if (format == root.end() || *format != kBackupFormat) return malformed("its manifest names another format");
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() < 1) {
    return malformed("its manifest has no version");
  }
  BackupManifest manifest;
  manifest.version = version->get<std::int64_t>();
  // Decided before the remaining fields are looked at: a newer format may lay them out
  // differently, and should be reported as newer rather than as malformed.
  if (manifest.version > kBackupVersion) {
    return platform::Error{kNewerBackup, "backup",
                           "this backup was made by a newer Velmora (backup format " +
                               std::to_string(manifest.version) + "; this one reads up to " +
                               std::to_string(kBackupVersion) + "): update Velmora to restore it"};
  }
  const auto createdAt = root.find("createdAt");
  if (createdAt == root.end() || !createdAt->is_number_integer()) return malformed("its manifest has no time");
  manifest.createdAt = createdAt->get<std::int64_t>();
  const auto appVersion = root.find("appVersion");
  auto appVersionText = appVersion == root.end() ? std::nullopt : shortText(*appVersion);
  if (!appVersionText) return malformed("its manifest's app version is unreadable");
  manifest.appVersion = std::move(*appVersionText);
  const auto characters = root.find("characters");
  if (characters == root.end() || !characters->is_array() || characters->size() > kMaxCharacters) {
    return malformed("its manifest's characters are unreadable");
  }
  for (const json& name : *characters) {
    auto nameText = shortText(name);
    if (!nameText) return malformed("its manifest's characters are unreadable");
    manifest.characters.push_back(std::move(*nameText));
  }
  const auto counts = root.find("counts");
  if (counts == root.end() || !counts->is_object()) return malformed("its manifest has no counts");
  const auto pictures = count(*counts, "pictures");
  const auto audio = count(*counts, "audio");
  if (!pictures || !audio) return malformed("its manifest's counts are unreadable");
  manifest.pictures = *pictures;
  manifest.audio = *audio;
  const auto parts = root.find("parts");
  if (parts == root.end() || !parts->is_array() || parts->size() > kMaxParts) {
    return malformed("its manifest's parts are unreadable");
  }
  // Two parts of one name would unpack to the same file, the second truncating the first.
  std::set<std::string> names;
  for (const json& entry : *parts) {
    if (!entry.is_object()) return malformed("its manifest's parts are unreadable");
    const auto name = entry.find("name");
    const auto sha256 = entry.find("sha256");
    const auto size = count(entry, "size");
    auto nameText = name == entry.end() ? std::nullopt : shortText(*name);
    if (!nameText || sha256 == entry.end() || !sha256->is_string() || !size) {
      return malformed("its manifest's parts are unreadable");
    }
    const auto limit = sizeLimitOf(*nameText);
    if (!limit) return malformed("it holds a part that is not the data folder's: " + *nameText);
    if (*size > *limit) return malformed("its part " + *nameText + " is larger than such a part may be");
    if (!isHexDigest(sha256->get<std::string>())) return malformed("its part " + *nameText + " has no checksum");
    if (!names.insert(*nameText).second) return malformed("it holds the part " + *nameText + " twice");
    // nameText is moved only here, after the checks and messages that use it; the set keeps its
    // own copy.
    manifest.parts.push_back({std::move(*nameText), *size, sha256->get<std::string>()});
  }
  // restoreBackup opens this part as a database after unpacking, so a backup without it is
  // useless.
  if (!names.contains(std::string(kStorePartName))) return malformed("it holds no preference store");
  return manifest;
}

// Both callbacks may be empty, which makes this a pure check of the backup. An error from either
// one stops the reading and is returned unchanged.
platform::Result<BackupManifest> readBackup(std::istream& in, const PartSink& sink, const PartDone& done) {
  // The manifest is an archive entry too, hence one more than the parts: 20,000 + 1 = 20,001.
  ArchiveReader archive(in, ArchiveLimits{kMaxStoreBytes, static_cast<std::uint32_t>(kMaxParts + 1)});
  auto first = archive.next();
  if (!first) return first.error();
  if (!first.value() || first.value()->name != kManifestName || first.value()->size > kMaxManifestBytes) {
    return malformed("it does not start with a manifest");
  }
  // The size was held to kMaxManifestBytes just above, so a false size cannot force an allocation
  // beyond 1 MiB.
  std::string manifestText(static_cast<std::size_t>(first.value()->size), '\0');
  std::size_t filled = 0;
  // One read may return less than was asked for, so it repeats until the declared size is filled.
  while (filled < manifestText.size()) {
    auto got = archive.read(manifestText.data() + filled, manifestText.size() - filled);
    if (!got) return got.error();
    filled += got.value();
  }
  auto manifest = parseManifest(manifestText);
  if (!manifest) return manifest.error();

  std::string chunk(kChunk, '\0');
  for (const ManifestPart& part : manifest.value().parts) {
    auto entry = archive.next();
    if (!entry) return entry.error();
    // An empty entry means the archive ended early, which is refused the same way as a wrong name,
    // size or order.
    if (!entry.value() || entry.value()->name != part.name || entry.value()->size != part.size) {
      return malformed("its parts do not match its manifest at " + part.name);
    }
    platform::Sha256 digest;
    for (;;) {
      auto got = archive.read(chunk.data(), chunk.size());
      if (!got) return got.error();
      if (got.value() == 0) break;
      const std::string_view bytes(chunk.data(), got.value());
      // Hashes the same bytes the sink receives, so the digest vouches for what was written out.
      digest.add(bytes);
      if (sink) {
        if (auto taken = sink(part, bytes); !taken) return taken.error();
      }
    }
    // The sink already has the whole part by now; `done` runs only once the digest matches.
    if (digest.hexDigest() != part.sha256) return malformed("its part " + part.name + " is damaged (checksum)");
    if (done) {
      if (auto finished = done(part); !finished) return finished.error();
    }
  }
  // The archive has to end right after the last listed part.
  auto end = archive.next();
  if (!end) return end.error();
  if (end.value()) return malformed("it holds a part its manifest does not list: " + end.value()->name);
  return manifest;
}

// The prefix contains the folder's full name and the marker, so cleaning up for "data" leaves
// ".data2.restoring-..." alone. Errors are ignored, and a parent that cannot be listed yields no
// entries. Must not run during a restore of the same folder, as it would delete the folder being
// unpacked.
void removeRestoreLeftovers(const fs::path& dataDir) {
  const fs::path folder = plainFolder(dataDir);
  const std::string prefix = leftoverPrefix(folder).string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path(), ec);
  }
}

platform::Result<BackupManifest> restoreBackup(const fs::path& dataDir, const fs::path& file,
                                               const RestoreHooks& hooks) {
  const fs::path folder = plainFolder(dataDir);
  // Has to come before the new sibling is made, since that one carries the same prefix.
  removeRestoreLeftovers(folder);
  std::ifstream in(file, std::ios::binary);
  if (!in) return platform::Error::own("cannot read " + file.string());

  // Placed beside the data folder so that both share a parent, which lets one exchange swap them
  // and one directory sync cover it.
  const fs::path unpacked = folder.parent_path() / (leftoverPrefix(folder).string() + platform::randomToken(8));
  std::error_code ec;
  const auto removeUnpacked = [&] { fs::remove_all(unpacked, ec); };
  // The outer folder comes first because mkdir makes a single level. Mode 0700 keeps the unpacked
  // data to its owner, and an existing path counts as a failure.
  for (const fs::path& made : {unpacked, unpacked / kDocumentsFolder, unpacked / "Caches", unpacked / "tmp"}) {
    if (::mkdir(made.c_str(), 0700) != 0) {
      removeUnpacked();
      return platform::Error::own("cannot make " + made.string());
    }
  }

  // One stream serves both callbacks: the sink opens it at a part's first chunk and `done` closes
  // it. This works because readBackup finishes one part before it starts the next.
  std::ofstream out;
  std::size_t partsUnpacked = 0;
  const PartSink sink = [&](const ManifestPart& part, std::string_view bytes) -> platform::Status {
    if (!out.is_open()) {
      out.open(unpacked / part.name, std::ios::binary | std::ios::trunc);
      if (!out) return platform::Error::own("cannot write " + (unpacked / part.name).string());
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? platform::okStatus() : platform::Error::own("cannot write " + (unpacked / part.name).string());
  };
  const PartDone done = [&](const ManifestPart& part) -> platform::Status {
    // readBackup does not call the sink for a part of zero bytes, so its file is created here.
    if (!out.is_open()) std::ofstream(unpacked / part.name, std::ios::binary);  // an empty part
    out.close();
    // Syncs after the close, when the stream's buffered bytes have been handed to the file.
    if (auto synced = platform::syncFile(unpacked / part.name); !synced) return synced;
    if (hooks.afterPart) hooks.afterPart(++partsUnpacked);
    return platform::okStatus();
  };
  auto manifest = readBackup(in, sink, done);
  if (!manifest) {
    // A failure in the middle of a part leaves the stream open.
    out.close();
    removeUnpacked();
    return manifest.error();
  }
  // Matching checksums show only that the bytes are those the manifest lists; this looks at
  // whether they form a usable database.
  if (auto checked = platform::checkDatabase(unpacked / kStorePartName); !checked) {
    removeUnpacked();
    return malformed(checked.error().description);
  }
  // Has to happen before the exchange, because the old folder is deleted afterwards. Files the old
  // folder lacks are skipped.
  for (std::string_view name : kMachineFiles) {
    if (fs::is_regular_file(folder / name, ec)) fs::copy_file(folder / name, unpacked / name, ec);
  }
  // The parts' contents were synced one by one in `done`; this makes their directory entries
  // durable before the folder goes live.
  for (const fs::path& made : {unpacked / kDocumentsFolder, unpacked}) {
    if (auto synced = platform::syncDirectory(made); !synced) {
      removeUnpacked();
      return synced.error();
    }
  }
  // The turning point: a failure up to here leaves the old data in place, and from here on the new
  // data is live.
  if (auto exchanged = platform::exchangePaths(unpacked, folder); !exchanged) {
    removeUnpacked();
    return exchanged.error();
  }
  // `unpacked` now names the old data; once it is gone the restore is done.
  removeUnpacked();
  // Syncs the parent, whose entries the exchange changed. An error returned here comes after the
  // swap, so the data folder already holds the restored data.
  if (auto synced = platform::syncDirectory(folder.parent_path()); !synced) return synced.error();
  return manifest;
}

}  // namespace velmora::keep
