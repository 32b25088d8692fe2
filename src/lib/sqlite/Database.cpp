#include "lib/sqlite/Database.h"

#include <algorithm>
#include <iterator>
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

// The threads that never wait: how many NeverWaitOnThisThread objects each holds.
thread_local int t_neverWait = 0;

// The waits between tries for a lock, in milliseconds, and their sums before each: those of
// SQLite's own busy timeout, so that a connection waits as it did with sqlite3_busy_timeout.
constexpr int kBusyDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr int kBusyTotalsMs[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
constexpr int kBusyDelayCount = static_cast<int>(std::size(kBusyDelaysMs));

// SQLite's busy handler: 1 to try again after a wait, 0 to fail with SQLITE_BUSY. The waits add
// up to kBusyTimeoutMs; a thread that never waits fails at once.
int WaitForLock(void*, int tries) {
  if (t_neverWait > 0) return 0;
  int delay = 0;
  int prior = 0;
  if (tries < kBusyDelayCount) {
    delay = kBusyDelaysMs[tries];
    prior = kBusyTotalsMs[tries];
  } else {
    delay = kBusyDelaysMs[kBusyDelayCount - 1];
    prior = kBusyTotalsMs[kBusyDelayCount - 1] + delay * (tries - (kBusyDelayCount - 1));
  }
  if (prior + delay > kBusyTimeoutMs) {
    delay = kBusyTimeoutMs - prior;
    if (delay <= 0) return 0;
  }
  sqlite3_sleep(delay);
  return 1;
}

}  // namespace

NeverWaitOnThisThread::NeverWaitOnThisThread() { ++t_neverWait; }
NeverWaitOnThisThread::~NeverWaitOnThisThread() { --t_neverWait; }
bool ThisThreadNeverWaits() noexcept { return t_neverWait > 0; }

bool Database::Open(const std::string& utf8Path, std::string* error, int extraFlags) {
  ConfigureOnce();
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(utf8Path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraFlags, nullptr);
  db_ = db;
  if (rc == SQLITE_OK) {
    sqlite3_busy_handler(db_, WaitForLock, nullptr);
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
