// Reading and restoring backups (keep/backup.h).
//
// readBackup checks a backup in one pass: the manifest first (its format,
// version, and a plain name, size and SHA-256 for every part), then every
// part in the manifest's order against its size and checksum, then the
// archive's end. Nothing unexpected is accepted: no part the manifest does
// not list, no name outside the data folder's own parts, no size past the
// limits. A backup made by a newer format version is refused with
// kNewerBackup before any part is read.
//
// restoreBackup puts a backup in place of a data folder as one step: it
// unpacks into a sibling folder ".<name>.restoring-<token>", fsyncs it,
// checks the store, and exchanges the two folders atomically; the folder
// that comes out (the old data) is then removed. Killed at any moment, the
// data folder is either the old one whole or the new one whole; the sibling
// left behind is removed by removeRestoreLeftovers, which the app calls
// when it starts. Machine-local files of the old folder (the TLS
// certificate, the console log) move into the new one; the rest of it is
// what the restore replaces.
//
// Blocking; one call on one thread. Hooks are called on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::keep {

// Error codes (domain "backup").
inline constexpr int kMalformedBackup = 1;
inline constexpr int kNewerBackup = 2;

struct ManifestPart {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct BackupManifest {
  std::int64_t version = 0;
  std::int64_t createdAt = 0;  // Unix seconds
  std::string appVersion;
  std::vector<std::string> characters;
  std::uint64_t pictures = 0;
  std::uint64_t audio = 0;
  std::vector<ManifestPart> parts;
};

// The bounds a backup's reader holds it to.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::uint64_t kMaxStoreBytes = 4ull << 30;
inline constexpr std::uint64_t kMaxDocumentBytes = 256ull << 20;
inline constexpr std::size_t kMaxParts = 20'000;

platform::Result<BackupManifest> parseManifest(std::string_view text);

// Gets each part's bytes in order, chunk by chunk, before its checksum is
// known: a receiver must keep them aside until readBackup returns ok.
using PartSink = std::function<platform::Status(const ManifestPart& part, std::string_view chunk)>;
// Called after each part has been read and found whole.
using PartDone = std::function<platform::Status(const ManifestPart& part)>;

platform::Result<BackupManifest> readBackup(std::istream& in, const PartSink& sink = {}, const PartDone& done = {});

struct RestoreHooks {
  // After each part is unpacked (a test pauses here to kill the process).
  std::function<void(std::size_t partsUnpacked)> afterPart;
};

// REQUIRES: `dataDir` exists; nothing else uses it (see FolderLock).
platform::Result<BackupManifest> restoreBackup(const std::filesystem::path& dataDir, const std::filesystem::path& file,
                                               const RestoreHooks& hooks = {});

// Removes what an interrupted restore of `dataDir` left beside it.
void removeRestoreLeftovers(const std::filesystem::path& dataDir);

}  // namespace velmora::keep
