#include "lib/sqlite/Database.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zsqlite {

namespace {

// The connections whose damage someone watches, each with its watcher (called once).
std::mutex g_watchMutex;
std::vector<std::pair<sqlite3*, std::function<void()>>> g_watched;  // guarded by g_watchMutex

void Unwatch(sqlite3* db) {
  std::lock_guard lock(g_watchMutex);
  std::erase_if(g_watched, [db](const auto& entry) { return entry.first == db; });
}

// Nothing reads SQLite's allocation statistics; keeping them costs a global mutex on every
// allocation. The setting only takes before SQLite initialises, so the first open applies it.
void ConfigureOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

bool Database::Open(const std::string& utf8Path, std::string* error, int extraFlags) {
  ConfigureOnce();
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(utf8Path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraFlags, nullptr);
  db_ = db;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return true;
  }
  if (error) *error = db ? sqlite3_errmsg(db) : "";
  Close();
  return false;
}

void Database::Close() noexcept {
  if (!db_) return;
  Unwatch(db_);
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Database::Exec(const char* sql, std::string* error) const {
  if (!db_ || !sql) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) NoteResult(db_, rc);
  if (rc != SQLITE_OK && error) *error = message ? message : "";
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

bool Database::CreateScalarFunction(const char* name, int argCount, int flags, void* userData,
                                    ScalarFunction function) const {
  return db_ && sqlite3_create_function_v2(db_, name, argCount, flags, userData, function, nullptr,
                                           nullptr, nullptr) == SQLITE_OK;
}

void Database::WatchForDamage(std::function<void()> onDamage) {
  if (!db_) return;
  Unwatch(db_);
  std::lock_guard lock(g_watchMutex);
  g_watched.emplace_back(db_, std::move(onDamage));
}

void NoteResult(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;  // the primary code of an extended one
  if (!db || (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)) return;
  std::function<void()> onDamage;
  {
    std::lock_guard lock(g_watchMutex);
    const auto watched = std::find_if(g_watched.begin(), g_watched.end(),
                                      [db](const auto& entry) { return entry.first == db; });
    if (watched == g_watched.end()) return;
    onDamage = std::move(watched->second);
    g_watched.erase(watched);
  }
  if (onDamage) onDamage();
}

void Database::ReleaseMemory() const noexcept {
  if (db_) sqlite3_db_release_memory(db_);
}

int Database::ErrorCode() const noexcept {
  return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
}

std::string Database::ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : ""; }

int64_t Database::LastInsertRowId() const noexcept {
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

void Database::ClearLastInsertRowId() const noexcept {
  if (db_) sqlite3_set_last_insert_rowid(db_, 0);
}

int64_t Database::Changes() const noexcept { return db_ ? sqlite3_changes64(db_) : 0; }

}  // namespace zsqlite
