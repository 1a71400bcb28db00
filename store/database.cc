/*
 * Wraps SQLite's connection and statement handles so that each is released by its owner.
 * Database::Open yields a connection, and a Statement prepared on its raw handle is bound,
 * stepped, read column by column and Reset before its next run. Optional values travel as NULL in
 * both directions. Failures come back as result codes, empty optionals or a null pointer, with the
 * text taken from the connection.
 */
#include "store/database.h"

#include <utility>

namespace velk::store {

// Finalising a null pointer does nothing, so an unprepared or moved-from statement needs no check.
Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// The source is left null, so only one object finalises the handle.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalise the handle and then keep the dangling pointer.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Can be called again on the same object: the earlier statement is finalised first. After a
// failure stmt_ is null, so prepared() is false. The length is passed along, so `sql` needs no
// terminating zero.
int Statement::Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &stmt_, nullptr);
}

void Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
}
void Statement::BindInt(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
}
void Statement::BindDouble(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
}

void Statement::BindText(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not live until
  // Step.
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob, not NULL, for an empty page: sqlite3_bind_blob64 with a null pointer
  // would store NULL.
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(stmt_, index, 0);
  } else {
    sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
}

// An absent value is stored as NULL, which OptBool reads back as nullopt; the other overloads pair
// with their Opt readers in the same way.
void Statement::Bind(int index, const std::optional<bool>& value) {
  value ? BindInt(index, *value ? 1 : 0) : BindNull(index);
}
void Statement::Bind(int index, const std::optional<int>& value) {
  value ? BindInt(index, *value) : BindNull(index);
}
void Statement::Bind(int index, const std::optional<std::int64_t>& value) {
  value ? BindInt(index, *value) : BindNull(index);
}
void Statement::Bind(int index, const std::optional<double>& value) {
  value ? BindDouble(index, *value) : BindNull(index);
}
void Statement::Bind(int index, const std::optional<std::string>& value) {
  value ? BindText(index, *value) : BindNull(index);
}

int Statement::Step() {
  return sqlite3_step(stmt_);
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bound values, and a parameter not bound again would carry over
  // to the next run.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// NULL reads as 0 here; where that matters, use OptInt64.
std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double Statement::Double(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
  // The text must be fetched before its size, since fetching may convert the value to UTF-8 and
  // change its length. With the size known, embedded zero bytes survive.
  const auto* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::string Statement::Blob(int column) const {
  const void* blob = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
  // empty string; IsNull tells them apart.
  return blob ? std::string(static_cast<const char*>(blob), static_cast<std::size_t>(size))
              : std::string();
}

std::optional<bool> Statement::OptBool(int column) const {
  // The type is asked before the value is read, because it is no longer defined once a read has
  // converted the column.
  if (IsNull(column)) return std::nullopt;
  return Int(column) != 0;
}
std::optional<int> Statement::OptInt(int column) const {
  if (IsNull(column)) return std::nullopt;
  // Narrows from 64 bits, so this is for columns whose values fit an int.
  return static_cast<int>(Int(column));
}
std::optional<std::int64_t> Statement::OptInt64(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Int(column);
}
std::optional<double> Statement::OptDouble(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Double(column);
}
std::optional<std::string> Statement::OptText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

std::unique_ptr<Database> Database::Open(const std::string& path, int flags, std::string& error) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_URI is left out on purpose: a name is always a plain file path.
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // After a failed open there is usually still a handle, which holds the message; it is null
    // when SQLite could not allocate one.
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A handle from a failed open must be closed too, and only after its message has been copied.
    sqlite3_close(db);
    return nullptr;
  }
  // Codes carry detail in their upper bits: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff gives 5,
  // SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() {
  // Statements are finalised by their owners first (the store's members go before this).
  sqlite3_close_v2(db_);
}

int Database::Exec(std::string_view sql, std::string& error) {
  char* message = nullptr;
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error = message ? message : sqlite3_errstr(rc);
  }
  sqlite3_free(message);
  return rc;
}

std::optional<std::int64_t> Database::QueryInt(std::string_view sql, std::string& error) {
  Statement s;
  int rc = s.Prepare(db_, sql);
  if (rc != SQLITE_OK) {
    error = ErrorText();
    return std::nullopt;
  }
  rc = s.Step();
  if (rc == SQLITE_ROW) return s.Int(0);
  // A query without rows is no error to SQLite, so it gets a text of its own.
  error = rc == SQLITE_DONE ? "no result" : ErrorText();
  return std::nullopt;
}

// Returns a copy, as a later call on the connection may overwrite SQLite's buffer; ask right after
// the failure.
std::string Database::ErrorText() const {
  return sqlite3_errmsg(db_);
}

int Database::SystemErrno() const {
  return sqlite3_system_errno(db_);
}

}  // namespace velk::store
