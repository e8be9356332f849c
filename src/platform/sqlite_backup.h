// Copies of the preference store's SQLite file for backups and restores.
//
// copyDatabase uses SQLite's online backup: it reads the source through its
// own connection inside one read transaction, so the copy is the store as
// one moment left it even while the app writes (in WAL mode a writer is not
// held up by the copy). checkDatabase tells a whole SQLite file from a
// damaged or foreign one before a restore puts it in place.
//
// Blocking file work; any thread.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace velmora::platform {

// Writes a self-contained copy (no -wal file beside it) of the database at
// `source` to `destination`, which must not exist yet; fsynced when this
// returns.
Status copyDatabase(const std::filesystem::path& source, const std::filesystem::path& destination);

// Ok when `file` is an SQLite database whose pages pass a quick check.
Status checkDatabase(const std::filesystem::path& file);

}  // namespace velmora::platform
