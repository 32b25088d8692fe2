#pragma once
// Owning handle of one SQLite connection. Closing is sqlite3_close_v2, so statements still alive
// keep the connection until they are finalized; nothing else here closes it.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zsqlite {

// How long a statement waits for a database another connection (another process, say) holds
// locked before it fails with SQLITE_BUSY; every connection Open makes waits so, except on a
// thread that never waits (below).
inline constexpr int kBusyTimeoutMs = 5000;

// While an object lives, statements on the thread that made it never wait for a lock another
// connection holds: they fail with SQLITE_BUSY at once (a window's thread, which must not stall
// on another process). Objects nest; the thread waits again once the last one is gone.
class NeverWaitOnThisThread {
 public:
  NeverWaitOnThisThread();
  ~NeverWaitOnThisThread();
  NeverWaitOnThisThread(const NeverWaitOnThisThread&) = delete;
  NeverWaitOnThisThread& operator=(const NeverWaitOnThisThread&) = delete;
};
// Whether the calling thread is one that never waits for a lock.
bool ThisThreadNeverWaits() noexcept;

class Database {
 public:
  Database() = default;
  ~Database() { Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens a UTF-8 path read-write, creating the file when missing, waiting kBusyTimeoutMs for
  // locks (but not on a thread that never waits). On failure the connection is closed again and *error gets SQLite's message for the
  // handle, or empty text when SQLite returned no handle at all.
  // extraFlags are added to the open flags (SQLITE_OPEN_FULLMUTEX, say).
  bool Open(const std::string& utf8Path, std::string* error, int extraFlags = 0);
  // The result code of the connection's last failure (extended).
  int ErrorCode() const noexcept;
  void Close() noexcept;

  // Exchanges the connections of the two handles (each keeps its damage watcher, if any).
  void Swap(Database& other) noexcept { std::swap(db_, other.db_); }

  sqlite3* get() const noexcept { return db_; }
  explicit operator bool() const noexcept { return db_ != nullptr; }

  // Runs statements without results. On failure *error gets the message sqlite3_exec returned
  // (empty when it returned none).
  bool Exec(const char* sql, std::string* error) const;

  // Registers an application-defined scalar function (sqlite3_create_function_v2 without a
  // destructor for userData). False with the connection's message set on failure.
  using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
  bool CreateScalarFunction(const char* name, int argCount, int flags, void* userData,
                            ScalarFunction function) const;

  // Calls onDamage, on the thread that met it, the first time a statement on the open connection
  // fails because the file's pages are damaged (SQLITE_CORRUPT or SQLITE_NOTADB); until Close.
  void WatchForDamage(std::function<void()> onDamage);
  // Frees what the connection's caches hold (sqlite3_db_release_memory).
  void ReleaseMemory() const noexcept;

  // SQLite's message of the connection's last failure.
  std::string ErrorMessage() const;
  int64_t LastInsertRowId() const noexcept;
  // Sets the last inserted row id to 0, so that a statement that inserts nothing leaves 0.
  void ClearLastInsertRowId() const noexcept;
  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  int64_t Changes() const noexcept;

 private:
  sqlite3* db_ = nullptr;
};

// Tells the connection's damage watcher (if any) about a failed result code of a call on it.
void NoteResult(sqlite3* db, int rc);

}  // namespace zsqlite
