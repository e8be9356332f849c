// The SQLite preference store.
//
// File layout: one table `preferences(key, type, revision, value)` where
// `type` names the stored kind ("bool", "integer", "double", "text", "data")
// and `revision` is taken from a file-wide counter bumped by every write, so
// a key's revision differs after any change by any process and never repeats
// (a removed and re-added key gets a fresh number). Large values must not
// slow down other keys: the table keeps rowids, so a lookup searches the
// small key index and never compares against a multi-megabyte row (a
// WITHOUT ROWID table copies an overflowing row whole for each comparison),
// and the value is the last column, so reading a row's type or revision
// stops before the value's overflow pages. The file is in WAL mode
// with synchronous=FULL: in WAL mode NORMAL may lose the last commits on power
// failure, and a write here must be durable when setValue() returns.
//
// Disk space: the write-ahead log is checkpointed after any commit that
// leaves it longer than kCheckpointFrames and emptied when it is more than
// twice that, without waiting for readers (a reader in the way only
// postpones it to a later commit), and whatever SQLite keeps of it is cut to
// kLogSizeLimit when the log restarts. So the log stays under about 8 MiB
// after any save, instead of growing to SQLite's usual thousand pages
// (64 MB here) and keeping that size; on a nearly full disk the space comes
// back with the next save. A write the disk cannot take is rolled back and
// reported (SQLITE_FULL); the next one works once there is room.
//
// Forgetting: secure_delete zeroes the space of every removed or replaced
// value in the pages SQLite writes, and eraseRemnants() rewrites the file
// (VACUUM, for space freed before) and empties the log, so that a removed
// conversation cannot be read back from either file.
//
// Concurrency: one write connection per store object, used under
// `writeMutex_`. Writes take the write lock up front (BEGIN IMMEDIATE) and
// wait on a busy timeout, so writers in other processes queue instead of
// failing. Reads use connections of their own, one per concurrent reader
// (kept in a pool once opened): in WAL mode a reader sees the last commit
// and never waits for a write in progress, so a setting read on the main
// queue does not wait while another thread rewrites a large document. Reads
// go straight to the file (SQLite keeps its page cache while the file is
// unchanged), which keeps them coherent with other processes.
//
// Text: every text value is stored as well-formed UTF-8; ill-formed bytes
// become U+FFFD on the way in, whichever caller sent them, so one bad byte
// can never make a stored document undecodable for its readers.
//
// Files: a missing database file is created owner-only (0600) before SQLite
// opens it, whatever the umask; SQLite gives its -wal and -shm files the
// database file's mode.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/preference_store.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

constexpr int kBusyTimeoutMs = 10'000;
constexpr std::chrono::milliseconds kWalRetryPause{5};

// Large pages for large values: a stored conversation or memory list runs to
// tens of megabytes, and SQLite reads, writes and frees such a value one
// overflow page at a time. At 64 KiB a 21 MB value is 330 pages, not 5,200,
// which makes its rewrite several times faster; a small write costs a
// fraction of a millisecond more.
constexpr const char* kPageSize = "PRAGMA page_size=65536";

// 64 frames of 64 KiB pages: 4 MiB of log between checkpoints, about twenty
// small writes (each touches three pages).
constexpr int kCheckpointFrames = 64;
constexpr const char* kLogSizeLimit = "PRAGMA journal_size_limit=4194304";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS preferences(
  key TEXT PRIMARY KEY NOT NULL,
  type TEXT NOT NULL,
  revision INTEGER NOT NULL,
  value
);
CREATE TABLE IF NOT EXISTS revision_counter(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last INTEGER NOT NULL
);
INSERT OR IGNORE INTO revision_counter(id, last) VALUES (1, 0);
)sql";

// Type tags as stored; the index matches PrefValue's alternatives.
constexpr const char* kTypeTags[] = {"bool", "integer", "double", "text", "data"};

Error sqliteError(sqlite3* db, int rc, std::string_view doing) {
  std::string description(doing);
  description += ": ";
  description += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error{rc, "SQLite", std::move(description)};
}

// A prepared statement owned for the connection's life.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Status prepare(sqlite3* db, std::string_view sql) {
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt_, nullptr);
    if (rc != SQLITE_OK) return sqliteError(db, rc, "prepare");
    return okStatus();
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement and drops its bindings when the use ends, so the next
// use starts clean and no read transaction stays open.
class StatementUse {
 public:
  explicit StatementUse(const Statement& statement) : stmt_(statement.get()) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// Text values as they are stored: ill-formed UTF-8 repaired.
void repairText(PrefValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) text::repairUtf8InPlace(*text);
}

void bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bindValue(sqlite3_stmt* stmt, int index, const PrefValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          sqlite3_bind_int64(stmt, index, v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          sqlite3_bind_int64(stmt, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          sqlite3_bind_double(stmt, index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          bindText(stmt, index, v);
        } else {
          sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        }
      },
      value);
}

std::string columnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

// The form a row holds, whatever its tag says; SQL NULL as empty data.
PrefValue heldValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
      return columnBytes(stmt, column);
    default:
      return Bytes{columnBytes(stmt, column)};
  }
}

// The stored value as declared when its type tag and its SQLite storage
// class agree; otherwise the held form, marked (an unknown tag, a value
// edited by another tool).
StoredValue readStoredValue(sqlite3_stmt* stmt, int typeColumn, int valueColumn, int revisionColumn) {
  const std::string tag = columnBytes(stmt, typeColumn);
  const int storage = sqlite3_column_type(stmt, valueColumn);
  const auto revision = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, revisionColumn));
  auto declared = [&](PrefValue value) { return StoredValue{std::move(value), true, revision}; };
  if (tag == kTypeTags[0] && storage == SQLITE_INTEGER) {
    const auto flag = sqlite3_column_int64(stmt, valueColumn);
    if (flag == 0 || flag == 1) return declared(flag == 1);
  } else if (tag == kTypeTags[1] && storage == SQLITE_INTEGER) {
    return declared(static_cast<std::int64_t>(sqlite3_column_int64(stmt, valueColumn)));
  } else if (tag == kTypeTags[2] && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
    // SQLite may keep a whole REAL as an integer on disk; it reads back as REAL.
    return declared(sqlite3_column_double(stmt, valueColumn));
  } else if (tag == kTypeTags[3] && storage == SQLITE_TEXT) {
    return declared(columnBytes(stmt, valueColumn));
  } else if (tag == kTypeTags[4] && storage == SQLITE_BLOB) {
    return declared(Bytes{columnBytes(stmt, valueColumn)});
  }
  return StoredValue{heldValue(stmt, valueColumn), false, revision};
}

// Creates `file` owner-only when it does not exist; an existing file keeps
// its mode. Failures are left for SQLite's open to report.
void createOwnerOnly(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  // The umask may have taken bits from the mode asked for.
  (void)::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
}

struct Observer {
  std::function<void(std::string_view)> callback;
};

// One SQLite connection and the statements prepared on it.
class Connection {
 public:
  enum class Role { writer, reader };

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Status open(const std::filesystem::path& file, Role role);
  sqlite3* db() const { return connection_.get(); }

  Status execute(const char* sql, std::string_view doing);
  Status stepDone(const Statement& statement, std::string_view doing);
  // Rewrites the file and empties the log (waiting for readers up to the
  // busy timeout). REQUIRES: the write connection.
  Status eraseRemnants();
  // The row under `key`: nullopt when there is none.
  Result<std::optional<StoredValue>> readRow(std::string_view key) const;
  // The key's revision: 0 when there is no row.
  Result<std::uint64_t> readRevision(std::string_view key) const;
  Result<std::vector<std::string>> readKeys() const;

  // Writer only.
  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back on failure.
  template <typename Body>
  Status writeTransaction(Body body, std::string_view doing);
  // Inside a write transaction: stores `value` under `key` with a fresh
  // revision and returns it. Every write goes through here: a text value is
  // repaired to well-formed UTF-8 in place, so the caller holds what was
  // stored.
  Result<std::uint64_t> put(std::string_view key, PrefValue& value);
  Status erase(std::string_view key);

 private:
  Status enableWal();
  // After a commit: checkpoints the log when it has grown past
  // kCheckpointFrames (emptying it past twice that), without waiting for
  // anyone.
  void shortenLongLog();

  struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };

  // Declared first so that it closes after the statements are finalized.
  std::unique_ptr<sqlite3, CloseConnection> connection_;
  Statement selectValue_, selectRevision_, selectKeys_;
  Statement bumpRevision_, upsert_, erase_, begin_, commit_, rollback_;
  // Frames in the log after the last commit, as SQLite reports them to the
  // WAL hook of the write connection.
  int logFrames_ = 0;
};

int noteLogFrames(void* frames, sqlite3*, const char*, int framesInLog) {
  *static_cast<int*>(frames) = framesInLog;
  return SQLITE_OK;
}

Status Connection::open(const std::filesystem::path& file, Role role) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (role == Role::writer ? SQLITE_OPEN_CREATE : 0);
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  connection_.reset(handle);  // sqlite3_open_v2 hands back a handle even on failure
  if (rc != SQLITE_OK) return sqliteError(db(), rc, "open " + file.string());
  sqlite3_extended_result_codes(db(), 1);
  sqlite3_busy_timeout(db(), kBusyTimeoutMs);

  if (role == Role::writer) {
    // Only a new file takes the page size (an existing one keeps its own).
    if (auto s = execute(kPageSize, "set page size"); !s) return s;
    if (auto s = enableWal(); !s) return s;
    if (auto s = execute("PRAGMA synchronous=FULL", "set synchronous"); !s) return s;
    if (auto s = execute("PRAGMA secure_delete=ON", "set secure delete"); !s) return s;
    if (auto s = execute(kLogSizeLimit, "limit the log"); !s) return s;
    // Replaces SQLite's own automatic checkpoint (see shortenLongLog).
    sqlite3_wal_hook(db(), noteLogFrames, &logFrames_);
    if (auto s = execute("BEGIN IMMEDIATE", "create schema"); !s) return s;
    if (auto s = execute(kSchema, "create schema"); !s) {
      (void)execute("ROLLBACK", "roll back");
      return s;
    }
    if (auto s = execute("COMMIT", "create schema"); !s) return s;
  } else {
    if (auto s = execute("PRAGMA query_only=1", "open for reading"); !s) return s;
  }

  std::vector<std::pair<Statement*, const char*>> statements = {
      {&selectValue_, "SELECT type, value, revision FROM preferences WHERE key = ?1"},
      {&selectRevision_, "SELECT revision FROM preferences WHERE key = ?1"},
      {&selectKeys_, "SELECT key FROM preferences ORDER BY key"},
  };
  if (role == Role::writer) {
    statements.insert(
        statements.end(),
        {
            {&bumpRevision_, "UPDATE revision_counter SET last = last + 1 WHERE id = 1 RETURNING last"},
            {&upsert_,
             "INSERT INTO preferences(key, type, value, revision) VALUES (?1, ?2, ?3, ?4) "
             "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value, "
             "revision = excluded.revision"},
            {&erase_, "DELETE FROM preferences WHERE key = ?1"},
            {&begin_, "BEGIN IMMEDIATE"},
            {&commit_, "COMMIT"},
            {&rollback_, "ROLLBACK"},
        });
  }
  for (const auto& [statement, sql] : statements) {
    if (auto s = statement->prepare(db(), sql); !s) return s;
  }
  return okStatus();
}

Status Connection::execute(const char* sql, std::string_view doing) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db(), sql, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return sqliteError(db(), rc, doing);
  return okStatus();
}

// WAL lets readers in other processes go on while one writes; a file system
// that cannot host it (no shared memory) is an error rather than a silent
// fall-back to a journal mode with different locking.
//
// Switching a new file to WAL upgrades a read lock to an exclusive one, and
// SQLite answers BUSY at once, without the busy handler, while another
// connection holds the write lock (waiting could deadlock). Two processes
// opening a fresh data folder together meet exactly that, so the switch is
// retried until the busy timeout has passed.
Status Connection::enableWal() {
  Statement pragma;
  if (auto s = pragma.prepare(db(), "PRAGMA journal_mode=WAL"); !s) return s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    StatementUse use(pragma);
    const int rc = sqlite3_step(*use);
    if (rc == SQLITE_ROW) {
      if (columnBytes(*use, 0) != "wal") return Error::own("The preference file cannot use WAL mode");
      return okStatus();
    }
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return sqliteError(db(), rc, "enable WAL");
    }
    std::this_thread::sleep_for(kWalRetryPause);
  }
}

void Connection::shortenLongLog() {
  if (logFrames_ < kCheckpointFrames) return;
  // A log of small writes is copied and then reused from its start in
  // place: writing over a file's existing length makes a cheaper fsync than
  // growing it. A log that a large value made longer is emptied, so its
  // space comes back at once.
  const int mode = logFrames_ < 2 * kCheckpointFrames ? SQLITE_CHECKPOINT_PASSIVE : SQLITE_CHECKPOINT_TRUNCATE;
  // Without a busy handler a truncating checkpoint that meets a reader or
  // another process's write copies what it can, like a passive one, and
  // leaves the rest to a later commit.
  sqlite3_busy_timeout(db(), 0);
  const int rc = sqlite3_wal_checkpoint_v2(db(), nullptr, mode, nullptr, nullptr);
  sqlite3_busy_timeout(db(), kBusyTimeoutMs);
  if (rc == SQLITE_OK && mode == SQLITE_CHECKPOINT_TRUNCATE) logFrames_ = 0;
}

Status Connection::eraseRemnants() {
  // VACUUM builds the file afresh from the live rows, so no page keeps
  // space freed before secure_delete was on; the truncating checkpoint then
  // writes it over the old file, cuts the file to its new length and leaves
  // an empty log.
  Status vacuumed = execute("VACUUM", "rewrite the preference file");
  const int rc = sqlite3_wal_checkpoint_v2(db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (!vacuumed) return vacuumed;
  if (rc != SQLITE_OK) return sqliteError(db(), rc, "empty the preference log");
  logFrames_ = 0;
  return okStatus();
}

Status Connection::stepDone(const Statement& statement, std::string_view doing) {
  StatementUse use(statement);
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_DONE) return sqliteError(db(), rc, doing);
  return okStatus();
}

Result<std::optional<StoredValue>> Connection::readRow(std::string_view key) const {
  StatementUse use(selectValue_);
  bindText(*use, 1, key);
  const int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return std::optional<StoredValue>();
  if (rc != SQLITE_ROW) return sqliteError(db(), rc, "read " + std::string(key));
  return std::optional<StoredValue>(readStoredValue(*use, 0, 1, 2));
}

Result<std::uint64_t> Connection::readRevision(std::string_view key) const {
  StatementUse use(selectRevision_);
  bindText(*use, 1, key);
  const int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return std::uint64_t{0};
  if (rc != SQLITE_ROW) return sqliteError(db(), rc, "read the revision of " + std::string(key));
  return static_cast<std::uint64_t>(sqlite3_column_int64(*use, 0));
}

Result<std::vector<std::string>> Connection::readKeys() const {
  StatementUse use(selectKeys_);
  std::vector<std::string> keys;
  int rc;
  while ((rc = sqlite3_step(*use)) == SQLITE_ROW) keys.push_back(columnBytes(*use, 0));
  if (rc != SQLITE_DONE) return sqliteError(db(), rc, "list the keys");
  return keys;
}

template <typename Body>
Status Connection::writeTransaction(Body body, std::string_view doing) {
  if (auto s = stepDone(begin_, doing); !s) return s;
  Status result = body();
  if (result) result = stepDone(commit_, doing);
  // A failed COMMIT can leave the transaction open; close it either way.
  if (!result && !sqlite3_get_autocommit(db())) (void)stepDone(rollback_, "roll back");
  if (result) shortenLongLog();
  return result;
}

Result<std::uint64_t> Connection::put(std::string_view key, PrefValue& value) {
  repairText(value);
  std::int64_t revision = 0;
  {
    StatementUse bump(bumpRevision_);
    const int rc = sqlite3_step(*bump);
    if (rc != SQLITE_ROW) return sqliteError(db(), rc, "set " + std::string(key));
    revision = sqlite3_column_int64(*bump, 0);
  }
  StatementUse upsert(upsert_);
  bindText(*upsert, 1, key);
  bindText(*upsert, 2, kTypeTags[value.index()]);
  bindValue(*upsert, 3, value);
  sqlite3_bind_int64(*upsert, 4, revision);
  const int rc = sqlite3_step(*upsert);
  if (rc != SQLITE_DONE) return sqliteError(db(), rc, "set " + std::string(key));
  return static_cast<std::uint64_t>(revision);
}

Status Connection::erase(std::string_view key) {
  StatementUse erase(erase_);
  bindText(*erase, 1, key);
  const int rc = sqlite3_step(*erase);
  if (rc != SQLITE_DONE) return sqliteError(db(), rc, "remove " + std::string(key));
  return okStatus();
}

class SqlitePreferenceStore final : public PreferenceStore {
 public:
  SqlitePreferenceStore() = default;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  Status open(const std::filesystem::path& file);

  Result<std::optional<StoredValue>> read(std::string_view key) const override;
  Result<std::uint64_t> writeValue(std::string_view key, PrefValue value) override;
  Result<std::optional<std::uint64_t>> writeValueIfRevision(std::string_view key, PrefValue value,
                                                           std::uint64_t expectedRevision) override;
  Result<std::optional<PrefValue>> update(std::string_view key, const Change& change) override;
  Status updateKeys(std::span<const std::string> keys, const MultiChange& change) override;
  Status remove(std::string_view key) override;
  Status eraseRemnants() override;
  Result<std::vector<std::string>> keys() const override;
  std::uint64_t revision(std::string_view key) const override;
  ObserverToken observe(std::string_view key, std::function<void(std::string_view key)> observer) override;

 private:
  // Writes `value` in one transaction, when the key's revision is
  // `expectedRevision` (always, without one); the new revision, or nullopt
  // when the revision differed and nothing was written.
  Result<std::optional<std::uint64_t>> writeWhenAt(std::string_view key, PrefValue value,
                                                   std::optional<std::uint64_t> expectedRevision);
  // A read connection taken from the pool for one read, given back after.
  class Reader {
   public:
    Reader(const SqlitePreferenceStore& store, std::unique_ptr<Connection> connection)
        : store_(store), connection_(std::move(connection)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { store_.giveBack(std::move(connection_)); }
    const Connection* operator->() const { return connection_.get(); }

   private:
    const SqlitePreferenceStore& store_;
    std::unique_ptr<Connection> connection_;
  };

  Result<std::unique_ptr<Reader>> reader() const;
  void giveBack(std::unique_ptr<Connection> connection) const;
  void notify(std::string_view key);

  // Fixed after open().
  std::filesystem::path file_;

  // Guards the write connection and every statement on it.
  mutable std::mutex writeMutex_;
  Connection writer_;  // guarded by writeMutex_

  mutable std::mutex readersMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idleReaders_;  // guarded by readersMutex_

  std::mutex observersMutex_;
  std::map<std::string, std::vector<std::weak_ptr<Observer>>, std::less<>> observers_;  // guarded
};

Status SqlitePreferenceStore::open(const std::filesystem::path& file) {
  file_ = file;
  createOwnerOnly(file);
  std::lock_guard lock(writeMutex_);
  return writer_.open(file, Connection::Role::writer);
}

Result<std::unique_ptr<SqlitePreferenceStore::Reader>> SqlitePreferenceStore::reader() const {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      connection = std::move(idleReaders_.back());
      idleReaders_.pop_back();
    }
  }
  if (!connection) {
    connection = std::make_unique<Connection>();
    if (auto opened = connection->open(file_, Connection::Role::reader); !opened) return opened.error();
  }
  return std::make_unique<Reader>(*this, std::move(connection));
}

void SqlitePreferenceStore::giveBack(std::unique_ptr<Connection> connection) const {
  std::lock_guard lock(readersMutex_);
  idleReaders_.push_back(std::move(connection));
}

Result<std::optional<StoredValue>> SqlitePreferenceStore::read(std::string_view key) const {
  auto use = reader();
  if (!use) return use.error();
  return (*use.value())->readRow(key);
}

Result<std::uint64_t> SqlitePreferenceStore::writeValue(std::string_view key, PrefValue value) {
  auto revision = writeWhenAt(key, std::move(value), std::nullopt);
  if (!revision) return revision.error();
  return *revision.value();
}

Result<std::optional<std::uint64_t>> SqlitePreferenceStore::writeValueIfRevision(std::string_view key,
                                                                                PrefValue value,
                                                                                std::uint64_t expectedRevision) {
  return writeWhenAt(key, std::move(value), expectedRevision);
}

Result<std::optional<std::uint64_t>> SqlitePreferenceStore::writeWhenAt(std::string_view key, PrefValue value,
                                                                       std::optional<std::uint64_t> expectedRevision) {
  std::optional<std::uint64_t> revision;
  {
    std::lock_guard lock(writeMutex_);
    auto status = writer_.writeTransaction(
        [&]() -> Status {
          if (expectedRevision) {
            auto current = writer_.readRevision(key);
            if (!current) return current.error();
            if (current.value() != *expectedRevision) return okStatus();
          }
          auto written = writer_.put(key, value);
          if (!written) return written.error();
          revision = written.value();
          return okStatus();
        },
        "set " + std::string(key));
    if (!status) return status.error();
  }
  if (revision) notify(key);
  return revision;
}

Result<std::optional<PrefValue>> SqlitePreferenceStore::update(std::string_view key, const Change& change) {
  std::optional<PrefValue> next;
  {
    std::lock_guard lock(writeMutex_);
    auto status = writer_.writeTransaction(
        [&]() -> Status {
          auto current = writer_.readRow(key);
          if (!current) return current.error();
          next = change(current.value());
          if (!next) return okStatus();
          auto written = writer_.put(key, *next);
          if (!written) return written.error();
          return okStatus();
        },
        "update " + std::string(key));
    if (!status) return status.error();
  }
  if (next) notify(key);
  return next;
}

Status SqlitePreferenceStore::updateKeys(std::span<const std::string> keys, const MultiChange& change) {
  KeyWrites writes;
  {
    std::lock_guard lock(writeMutex_);
    auto status = writer_.writeTransaction(
        [&]() -> Status {
          std::vector<std::optional<StoredValue>> current;
          current.reserve(keys.size());
          for (const std::string& key : keys) {
            auto row = writer_.readRow(key);
            if (!row) return row.error();
            current.push_back(std::move(row).value());
          }
          auto changed = change(current);
          if (!changed) return changed.error();
          writes = std::move(changed).value();
          for (auto& [key, value] : writes) {
            if (!value) {
              if (auto erased = writer_.erase(key); !erased) return erased;
            } else if (auto written = writer_.put(key, *value); !written) {
              return written.error();
            }
          }
          return okStatus();
        },
        "update several keys");
    if (!status) return status;
  }
  for (const auto& write : writes) notify(write.first);
  return okStatus();
}

Status SqlitePreferenceStore::remove(std::string_view key) {
  {
    std::lock_guard lock(writeMutex_);
    auto erased = writer_.writeTransaction([&] { return writer_.erase(key); }, "remove " + std::string(key));
    if (!erased) return erased;
  }
  notify(key);
  return okStatus();
}

Status SqlitePreferenceStore::eraseRemnants() {
  std::lock_guard lock(writeMutex_);
  return writer_.eraseRemnants();
}

Result<std::vector<std::string>> SqlitePreferenceStore::keys() const {
  auto use = reader();
  if (!use) return use.error();
  return (*use.value())->readKeys();
}

std::uint64_t SqlitePreferenceStore::revision(std::string_view key) const {
  auto use = reader();
  if (!use) return 0;
  auto revision = (*use.value())->readRevision(key);
  return revision ? revision.value() : 0;
}

ObserverToken SqlitePreferenceStore::observe(std::string_view key, std::function<void(std::string_view)> callback) {
  auto observer = std::make_shared<Observer>(Observer{std::move(callback)});
  std::lock_guard lock(observersMutex_);
  auto [it, inserted] = observers_.try_emplace(std::string(key));
  std::erase_if(it->second, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
  it->second.push_back(observer);
  return observer;
}

void SqlitePreferenceStore::notify(std::string_view key) {
  std::vector<std::shared_ptr<Observer>> live;
  {
    std::lock_guard lock(observersMutex_);
    const auto it = observers_.find(key);
    if (it == observers_.end()) return;
    for (const auto& weak : it->second) {
      if (auto observer = weak.lock()) live.push_back(std::move(observer));
    }
    if (live.empty()) {
      observers_.erase(it);
    } else if (live.size() != it->second.size()) {
      std::erase_if(it->second, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
    }
  }
  for (const auto& observer : live) observer->callback(key);
}

}  // namespace

Result<std::unique_ptr<PreferenceStore>> openSqlitePreferenceStore(const std::filesystem::path& file) {
  auto store = std::make_unique<SqlitePreferenceStore>();
  if (auto status = store->open(file); !status) return status.error();
  return std::unique_ptr<PreferenceStore>(std::move(store));
}

}  // namespace velmora::platform
