/*
 * Copies a database into a new file and checks whether a file is a sound one. Both functions open
 * connections of their own through openConnection, whose owning handle closes them on every return
 * path, and pass failures on as Error values. The copy runs in a fixed order: page transfer,
 * journal switch, close of the destination, sync.
 */
#include "platform/sqlite_backup.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/durable_files.h"

namespace velmora::platform {
namespace {

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

constexpr int kBusyTimeoutMs = 5000;

// The message belongs to the latest call on `db`, so this must run before another call replaces
// it.
Error sqliteError(sqlite3* db, int rc, const std::string& what) {
  return Error{rc, "sqlite", what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}

Result<Connection> openConnection(const std::filesystem::path& file, int flags) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(handle);  // a handle comes back even on failure
  if (rc != SQLITE_OK) return sqliteError(handle, rc, "open " + file.string());
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  return connection;
}

}  // namespace

Status copyDatabase(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // A backup overwrites what its destination holds, so an existing file is refused before either
  // database is opened.
  if (std::error_code ec; std::filesystem::exists(destination, ec)) {
    return Error::own("the copy's file " + destination.string() + " exists already");
  }
  // Read-write without create: a WAL reader needs the shared-memory file.
  auto from = openConnection(source, SQLITE_OPEN_READWRITE);
  if (!from) return from.error();
  {
    auto to = openConnection(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to) return to.error();
    sqlite3_backup* backup = sqlite3_backup_init(to.value().get(), "main", from.value().get(), "main");
    if (!backup) return sqliteError(to.value().get(), sqlite3_errcode(to.value().get()), "start the copy");
    // All pages in one step: one read transaction, hence one moment's store.
    int rc = SQLITE_OK;
    // BUSY and LOCKED leave the backup usable, so the same object steps again after 20 ms; any
    // other code ends the loop.
    do {
      rc = sqlite3_backup_step(backup, -1);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Releases the backup object while both connections are still open; SQLite keeps a backup's
    // error on the destination connection, so the message is read from `to`.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return sqliteError(to.value().get(), rc, "copy " + source.string());
    // The copy stands alone: its log folded in, so the one file is whole.
    char* message = nullptr;
    if (sqlite3_exec(to.value().get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "unknown";
      sqlite3_free(message);
      return Error::own("finish the copy: " + text);
    }
  }
  // The block above has closed `to` by now, so the sync covers SQLite's last writes to the file.
  return syncFile(destination);
}

Status checkDatabase(const std::filesystem::path& file) {
  auto connection = openConnection(file, SQLITE_OPEN_READONLY);
  if (!connection) return connection.error();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(connection.value().get(), "PRAGMA quick_check", -1, &statement, nullptr);
  if (rc != SQLITE_OK) return sqliteError(connection.value().get(), rc, "check " + file.string());
  std::string verdict;
  // A sound file yields the single row "ok", otherwise rows describe problems, so the first row
  // decides. A failed step leaves `verdict` empty, which also counts as damaged.
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    verdict = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  if (verdict != "ok") return Error::own("the store in " + file.filename().string() + " is damaged");
  return okStatus();
}

}  // namespace velmora::platform
