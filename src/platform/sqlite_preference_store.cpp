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
// Concurrency: one connection per store object, used under `dbMutex_`.
// Writes take the write lock up front (BEGIN IMMEDIATE) and wait on a busy
// timeout, so writers in other processes queue instead of failing. Reads go
// straight to the file (SQLite keeps its page cache while the file is
// unchanged), which keeps them coherent with other processes.
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/preference_store.h"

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

// The stored value when its type tag and its SQLite storage class agree;
// nullopt for anything else (an unknown tag, a value edited by another tool).
std::optional<PrefValue> readStoredValue(sqlite3_stmt* stmt, int typeColumn, int valueColumn) {
  const std::string tag = columnBytes(stmt, typeColumn);
  const int storage = sqlite3_column_type(stmt, valueColumn);
  if (tag == kTypeTags[0] && storage == SQLITE_INTEGER) {
    const auto flag = sqlite3_column_int64(stmt, valueColumn);
    if (flag == 0 || flag == 1) return PrefValue(flag == 1);
  } else if (tag == kTypeTags[1] && storage == SQLITE_INTEGER) {
    return PrefValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt, valueColumn)));
  } else if (tag == kTypeTags[2] && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
    // SQLite may keep a whole REAL as an integer on disk; it reads back as REAL.
    return PrefValue(sqlite3_column_double(stmt, valueColumn));
  } else if (tag == kTypeTags[3] && storage == SQLITE_TEXT) {
    return PrefValue(columnBytes(stmt, valueColumn));
  } else if (tag == kTypeTags[4] && storage == SQLITE_BLOB) {
    return PrefValue(Bytes{columnBytes(stmt, valueColumn)});
  }
  return std::nullopt;
}

struct Observer {
  std::function<void(std::string_view)> callback;
};

class SqlitePreferenceStore final : public PreferenceStore {
 public:
  SqlitePreferenceStore() = default;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  Status open(const std::filesystem::path& file);

  std::optional<PrefValue> value(std::string_view key) const override;
  Result<std::uint64_t> writeValue(std::string_view key, PrefValue value) override;
  Status remove(std::string_view key) override;
  std::vector<std::string> keys() const override;
  std::uint64_t revision(std::string_view key) const override;
  ObserverToken observe(std::string_view key, std::function<void(std::string_view key)> observer) override;

 private:
  Status execute(const char* sql, std::string_view doing);
  Status enableWal();
  Status stepDone(const Statement& statement, std::string_view doing);
  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back on failure.
  template <typename Body>
  Status writeTransaction(Body body, std::string_view doing);
  void notify(std::string_view key);
  sqlite3* db() const { return connection_.get(); }

  struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };

  // Fixed after open(). The connection is declared first so that it closes
  // after the statements are finalized.
  std::unique_ptr<sqlite3, CloseConnection> connection_;
  Statement selectValue_, selectRevision_, selectKeys_, bumpRevision_, upsert_, erase_;
  Statement begin_, commit_, rollback_;

  // Guards the connection and every statement.
  mutable std::mutex dbMutex_;

  std::mutex observersMutex_;
  std::map<std::string, std::vector<std::weak_ptr<Observer>>, std::less<>> observers_;  // guarded
};

Status SqlitePreferenceStore::open(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  connection_.reset(handle);  // sqlite3_open_v2 hands back a handle even on failure
  if (rc != SQLITE_OK) return sqliteError(db(), rc, "open " + file.string());
  sqlite3_extended_result_codes(db(), 1);
  sqlite3_busy_timeout(db(), kBusyTimeoutMs);

  // Only a new file takes the page size (an existing one keeps its own).
  if (auto s = execute(kPageSize, "set page size"); !s) return s;
  if (auto s = enableWal(); !s) return s;
  if (auto s = execute("PRAGMA synchronous=FULL", "set synchronous"); !s) return s;
  if (auto s = execute("BEGIN IMMEDIATE", "create schema"); !s) return s;
  if (auto s = execute(kSchema, "create schema"); !s) {
    (void)execute("ROLLBACK", "roll back");
    return s;
  }
  if (auto s = execute("COMMIT", "create schema"); !s) return s;

  const std::pair<Statement*, const char*> statements[] = {
      {&selectValue_, "SELECT type, value FROM preferences WHERE key = ?1"},
      {&selectRevision_, "SELECT revision FROM preferences WHERE key = ?1"},
      {&selectKeys_, "SELECT key FROM preferences ORDER BY key"},
      {&bumpRevision_, "UPDATE revision_counter SET last = last + 1 WHERE id = 1 RETURNING last"},
      {&upsert_,
       "INSERT INTO preferences(key, type, value, revision) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value, revision = excluded.revision"},
      {&erase_, "DELETE FROM preferences WHERE key = ?1"},
      {&begin_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
  };
  for (const auto& [statement, sql] : statements) {
    if (auto s = statement->prepare(db(), sql); !s) return s;
  }
  return okStatus();
}

Status SqlitePreferenceStore::execute(const char* sql, std::string_view doing) {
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
Status SqlitePreferenceStore::enableWal() {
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

Status SqlitePreferenceStore::stepDone(const Statement& statement, std::string_view doing) {
  StatementUse use(statement);
  const int rc = sqlite3_step(*use);
  if (rc != SQLITE_DONE) return sqliteError(db(), rc, doing);
  return okStatus();
}

template <typename Body>
Status SqlitePreferenceStore::writeTransaction(Body body, std::string_view doing) {
  if (auto s = stepDone(begin_, doing); !s) return s;
  Status result = body();
  if (result) result = stepDone(commit_, doing);
  // A failed COMMIT can leave the transaction open; close it either way.
  if (!result && !sqlite3_get_autocommit(db())) (void)stepDone(rollback_, "roll back");
  return result;
}

std::optional<PrefValue> SqlitePreferenceStore::value(std::string_view key) const {
  std::lock_guard lock(dbMutex_);
  StatementUse use(selectValue_);
  bindText(*use, 1, key);
  if (sqlite3_step(*use) != SQLITE_ROW) return std::nullopt;
  return readStoredValue(*use, 0, 1);
}

Result<std::uint64_t> SqlitePreferenceStore::writeValue(std::string_view key, PrefValue value) {
  std::int64_t revision = 0;
  {
    std::lock_guard lock(dbMutex_);
    auto status = writeTransaction(
        [&]() -> Status {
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
          return okStatus();
        },
        "set " + std::string(key));
    if (!status) return status.error();
  }
  notify(key);
  return static_cast<std::uint64_t>(revision);
}

Status SqlitePreferenceStore::remove(std::string_view key) {
  {
    std::lock_guard lock(dbMutex_);
    StatementUse erase(erase_);
    bindText(*erase, 1, key);
    const int rc = sqlite3_step(*erase);
    if (rc != SQLITE_DONE) return sqliteError(db(), rc, "remove " + std::string(key));
  }
  notify(key);
  return okStatus();
}

std::vector<std::string> SqlitePreferenceStore::keys() const {
  std::lock_guard lock(dbMutex_);
  StatementUse use(selectKeys_);
  std::vector<std::string> result;
  while (sqlite3_step(*use) == SQLITE_ROW) result.push_back(columnBytes(*use, 0));
  return result;
}

std::uint64_t SqlitePreferenceStore::revision(std::string_view key) const {
  std::lock_guard lock(dbMutex_);
  StatementUse use(selectRevision_);
  bindText(*use, 1, key);
  if (sqlite3_step(*use) != SQLITE_ROW) return 0;
  return static_cast<std::uint64_t>(sqlite3_column_int64(*use, 0));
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
