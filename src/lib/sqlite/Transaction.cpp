/*
 * Runs transactions and savepoints as SQL on a borrowed connection, one flag per guard telling
 * whether there is anything left to end. The write guards wait for Begin and undo in their
 * destructors, while the read guard begins and commits by its own lifetime.
 */
#include "lib/sqlite/Transaction.h"

namespace zsqlite {

bool Transaction::Begin(std::string* error) {
  if (active_) return true;
  active_ = db_.Exec("BEGIN IMMEDIATE;", error);
  return active_;
}

bool Transaction::Commit(std::string* error) {
  if (!active_) return false;
  if (db_.Exec("COMMIT;", error)) {
    active_ = false;
    return true;
  }
  // A COMMIT that fails, for instance with SQLITE_BUSY, can leave the transaction open.
  Rollback();
  return false;
}

void Transaction::Rollback() noexcept {
  if (!active_) return;
  active_ = false;
  db_.Exec("ROLLBACK;", nullptr);
}

bool Savepoint::Begin(std::string* error) {
  if (taken_) return true;
  const std::string sql = "SAVEPOINT " + name_ + ";";
  taken_ = db_.Exec(sql.c_str(), error);
  return taken_;
}

bool Savepoint::Release(std::string* error) {
  if (!taken_) return false;
  const std::string sql = "RELEASE " + name_ + ";";
  if (!db_.Exec(sql.c_str(), error)) return false;
  taken_ = false;
  return true;
}

void Savepoint::RollbackAndRelease() noexcept {
  if (!taken_) return;
  taken_ = false;
  try {
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so RELEASE must
    // follow.
    const std::string sql = "ROLLBACK TO " + name_ + "; RELEASE " + name_ + ";";
    db_.Exec(sql.c_str(), nullptr);
  } catch (...) {
    // No memory for the text: the surrounding transaction's rollback undoes the step.
  }
}

namespace {

// Runs a kept statement of no result once, preparing it first when needed.
bool RunKept(const Database& db, Statement& statement, const char* sql) {
  // Once the statement is prepared, sql is no longer looked at.
  if (!statement && !statement.Prepare(db.get(), sql)) return false;
  const bool done = statement.StepDone();
  statement.Reset();
  return done;
}

}  // namespace

ReadTransaction::ReadTransaction(const Database& db, ReadStatements& kept) : db_(db), kept_(kept) {
  // Autocommit is nonzero only outside a transaction; inside one, active_ stays false and the
  // destructor leaves the outer transaction alone.
  active_ = db_ && sqlite3_get_autocommit(db_.get()) != 0 && RunKept(db_, kept_.begin, "BEGIN;");
}

ReadTransaction::~ReadTransaction() {
  if (active_ && !RunKept(db_, kept_.commit, "COMMIT;")) db_.Exec("ROLLBACK;", nullptr);
}

}  // namespace zsqlite
