#pragma once
// Owning handle of one prepared statement: finalized when it goes out of scope or is prepared
// again. Binding indexes are SQLite's (from 1); column indexes from 0.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zsqlite {

class Statement {
 public:
  Statement() = default;
  ~Statement() { Finalize(); }
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // sqlite3_prepare_v2 on the connection; false (and nothing held) on failure, the connection
  // then carrying SQLite's message.
  bool Prepare(sqlite3* db, std::string_view sql);
  void Finalize() noexcept;

  sqlite3_stmt* get() const noexcept { return stmt_; }
  explicit operator bool() const noexcept { return stmt_ != nullptr; }

  // Reset keeps the bindings; ClearBindings sets every parameter to NULL.
  void Reset() noexcept;
  void ClearBindings() noexcept;

  // Texts are copied into SQLite (transient), so the argument may die before the step.
  bool BindText(int index, std::string_view utf8);
  // Bound without a copy: the text must stay as it is until the statement's bindings are cleared
  // or bound again.
  bool BindKeptText(int index, std::string_view utf8);
  bool BindInt64(int index, int64_t value);
  bool BindDouble(int index, double value);
  bool BindNull(int index);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Steps once; true when the statement finished (SQLITE_DONE).
  bool StepDone() { return Step() == SQLITE_DONE; }

  int ColumnCount() const noexcept;
  bool ColumnIsNull(int column) const noexcept;
  int64_t ColumnInt64(int column) const noexcept;
  double ColumnDouble(int column) const noexcept;
  // UTF-8 text of the column (empty for NULL); valid until the next step, reset or finalize.
  std::string_view ColumnText(int column) const noexcept;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace zsqlite
