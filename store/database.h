// The thin RAII layer over SQLite that the store is built on: a database handle closed once,
// and prepared statements finalised once, whose values are only ever bound as parameters.
// Nothing here knows velkd's tables. Errors are returned as codes with SQLite's own text;
// nothing throws.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velk::store {

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares `sql` (one statement, a constant of the program). Returns the SQLite result code.
  int Prepare(sqlite3* db, std::string_view sql);
  bool prepared() const { return stmt_ != nullptr; }

  // Parameters count from 1, as in SQLite.
  void BindNull(int index);
  void BindInt(int index, std::int64_t value);
  void BindDouble(int index, double value);
  void BindText(int index, std::string_view value);
  void BindBlob(int index, std::string_view bytes);
  void Bind(int index, const std::optional<bool>& value);
  void Bind(int index, const std::optional<int>& value);
  void Bind(int index, const std::optional<std::int64_t>& value);
  void Bind(int index, const std::optional<double>& value);
  void Bind(int index, const std::optional<std::string>& value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Ready to run again, with the parameters cleared.
  void Reset();

  // Columns count from 0.
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Double(int column) const;
  std::string Text(int column) const;
  std::string Blob(int column) const;
  std::optional<bool> OptBool(int column) const;
  std::optional<int> OptInt(int column) const;
  std::optional<std::int64_t> OptInt64(int column) const;
  std::optional<double> OptDouble(int column) const;
  std::optional<std::string> OptText(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, however it ends, so that it never holds a read
// transaction open or keeps a bound value.
class StatementReset {
 public:
  explicit StatementReset(Statement& s) : s_(s) {}
  ~StatementReset() { s_.Reset(); }
  StatementReset(const StatementReset&) = delete;
  StatementReset& operator=(const StatementReset&) = delete;

 private:
  Statement& s_;
};

class Database {
 public:
  // Opens `path` (never read as a URI) with the SQLite open flags; null and `error` filled
  // when it cannot.
  static std::unique_ptr<Database> Open(const std::string& path, int flags, std::string& error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }

  // Runs constant SQL (no values in it: those go through Statement). Returns the result code;
  // `error` gets SQLite's message when it is not SQLITE_OK.
  int Exec(std::string_view sql, std::string& error);
  // The one integer a constant query such as "PRAGMA user_version" gives.
  std::optional<std::int64_t> QueryInt(std::string_view sql, std::string& error);

  // The text of the latest failure on this handle.
  std::string ErrorText() const;
  // The operating system's errno behind the latest I/O failure, or 0.
  int SystemErrno() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace velk::store
