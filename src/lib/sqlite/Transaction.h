#pragma once
// Scope guards of SQLite write transactions. A Transaction takes the write lock at its start
// ("BEGIN IMMEDIATE;") and rolls back unless committed; a failed commit rolls back too, so no
// transaction is ever left open. A Savepoint marks one step inside (or, alone, a transaction of
// its own) and is rolled back to and released unless released, also when the scope is left by an
// exception. Failure texts are sqlite3_exec's messages (empty when it gave none).

#include <string>

#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"

namespace zsqlite {

class Transaction {
 public:
  explicit Transaction(const Database& db) : db_(db) {}
  ~Transaction() { Rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Begin(std::string* error);
  // On failure the transaction is rolled back before this returns.
  bool Commit(std::string* error);
  void Rollback() noexcept;
  bool Active() const noexcept { return active_; }

 private:
  const Database& db_;
  bool active_ = false;
};

class Savepoint {
 public:
  // name: a plain SQL identifier chosen by the caller (never outside text).
  Savepoint(const Database& db, const char* name) : db_(db), name_(name) {}
  ~Savepoint() { RollbackAndRelease(); }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  bool Begin(std::string* error);
  // On failure the savepoint stays taken; the guard rolls it back at scope end.
  bool Release(std::string* error);
  void RollbackAndRelease() noexcept;
  bool Taken() const noexcept { return taken_; }

 private:
  const Database& db_;
  std::string name_;
  bool taken_ = false;
};

// A read transaction over several statements, so that they read one snapshot and take the
// database's read lock once instead of once each. It begins only on a connection outside any
// transaction (inside one the statements share it already) and ends with the scope. Its "BEGIN;"
// and "COMMIT;" are statements the caller keeps on the connection, prepared on first use.
struct ReadStatements {
  Statement begin;
  Statement commit;
  void Finalize() noexcept {
    begin.Finalize();
    commit.Finalize();
  }
};

class ReadTransaction {
 public:
  ReadTransaction(const Database& db, ReadStatements& kept);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  const Database& db_;
  ReadStatements& kept_;
  bool active_ = false;
};

}  // namespace zsqlite
