/*
 * Wraps one sqlite3_stmt pointer, whose null state means that nothing is prepared. Prepare fills
 * it, the Bind calls set parameters, Step runs it and the Column calls read the current row; Reset
 * then readies it for another run. Without a statement, binds return false, Step returns
 * SQLITE_MISUSE and columns read as NULL, zero or empty.
 */
#include "lib/sqlite/Statement.h"

#include "lib/sqlite/Database.h"

namespace zsqlite {

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Finalize();
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

bool Statement::Prepare(sqlite3* db, std::string_view sql) {
  Finalize();
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  // The explicit length lets sql be a view without a terminator. The null tail argument means that
  // only the first statement in the text is compiled and the rest is ignored.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    NoteResult(db, rc);
    sqlite3_finalize(stmt);
    return false;
  }
  stmt_ = stmt;
  // Blank or comment-only SQL gives SQLITE_OK with a null statement, so this returns false though
  // no error was noted.
  return stmt_ != nullptr;
}

void Statement::Finalize() noexcept {
  if (!stmt_) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void Statement::Reset() noexcept {
  if (stmt_) sqlite3_reset(stmt_);
}

void Statement::ClearBindings() noexcept {
  if (stmt_) sqlite3_clear_bindings(stmt_);
}

bool Statement::BindText(int index, std::string_view utf8) {
  // A null data pointer would bind NULL; an empty text stays ''.
  static const char kEmpty[] = "";
  const char* data = utf8.data() ? utf8.data() : kEmpty;
  return stmt_ && sqlite3_bind_text64(stmt_, index, data, utf8.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::BindKeptText(int index, std::string_view utf8) {
  // Static storage matters here: SQLITE_STATIC makes SQLite keep the pointer after this call
  // returns.
  static const char kEmpty[] = "";
  const char* data = utf8.data() ? utf8.data() : kEmpty;
  return stmt_ && sqlite3_bind_text64(stmt_, index, data, utf8.size(), SQLITE_STATIC,
                                      SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::BindInt64(int index, int64_t value) {
  return stmt_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

bool Statement::BindDouble(int index, double value) {
  return stmt_ && sqlite3_bind_double(stmt_, index, value) == SQLITE_OK;
}

bool Statement::BindNull(int index) {
  return stmt_ && sqlite3_bind_null(stmt_, index) == SQLITE_OK;
}

int Statement::Step() {
  if (!stmt_) return SQLITE_MISUSE;
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) NoteResult(sqlite3_db_handle(stmt_), rc);
  return rc;
}

int Statement::ColumnCount() const noexcept { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool Statement::ColumnIsNull(int column) const noexcept {
  return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::ColumnInt64(int column) const noexcept {
  return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

double Statement::ColumnDouble(int column) const noexcept {
  return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

std::string_view Statement::ColumnText(int column) const noexcept {
  if (!stmt_) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  // The size is asked for after the text, because sqlite3_column_text may convert the value and so
  // change its byte count.
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace zsqlite
