// Backups of a data folder: one file that holds everything a user would
// miss — the preference store (settings, every character's conversation,
// memories, recalls, reflections and milestones), the app links, the stored
// pictures and, when asked, the spoken-reply audio.
//
// The file is an archive (keep/archive.h) whose first entry is
// "manifest.json":
//   {"format": "velmora-backup", "version": 1, "createdAt": Unix seconds,
//    "appVersion": "…", "characters": [names], "counts": {"characters": n,
//    "pictures": n, "audio": n}, "parts": [{"name", "size", "sha256"}]}
// followed by each part under its name in the data folder ("prefs.sqlite",
// "links.json", "Documents/<file>"), in the manifest's order.
//
// The store is copied with SQLite's online backup, so the app may keep
// writing while a backup runs; every part is first copied into a staging
// folder under the data folder's tmp/ and checksummed there, so the file
// describes one set of bytes. The backup is written beside its destination
// and renamed into place only when whole and fsynced.
//
// Blocking; one call on one thread. `progress` is called on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::keep {

inline constexpr std::string_view kBackupFormat = "velmora-backup";
inline constexpr std::int64_t kBackupVersion = 1;
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kStorePartName = "prefs.sqlite";
inline constexpr std::string_view kLinksPartName = "links.json";
inline constexpr std::string_view kDocumentsFolder = "Documents";

struct BackupOptions {
  bool withAudio = false;
  std::string appVersion;
  // Bytes written of the total, after each chunk.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct BackupSummary {
  std::vector<std::string> characters;
  std::size_t pictures = 0;
  std::size_t audio = 0;
  std::uint64_t bytes = 0;  // the backup file's size
};

platform::Result<BackupSummary> writeBackup(const platform::Paths& paths, const platform::PreferenceStore& prefs,
                                            platform::Clock& clock, const std::filesystem::path& file,
                                            const BackupOptions& options);

// The stored pictures' and spoken replies' file names in Documents.
bool isPictureFile(std::string_view name);
bool isAudioFile(std::string_view name);

}  // namespace velmora::keep
