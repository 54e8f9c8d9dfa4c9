// A thin hold on SQLite for the store: a connection and prepared statements with bound values.
// A failure throws SqlError with SQLite's code and text; the store turns it into its message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logsum::history {

struct SqlError {
  int code;
  std::string text;
  int system_errno = 0;  // the system's error behind an I/O failure, when there was one
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& bind_null(int i) {
    check(sqlite3_bind_null(stmt_, i));
    return *this;
  }
  Statement& bind_text(int i, std::string_view v) {
    check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind_blob(int i, std::string_view v) {
    check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
    return *this;
  }
  // True while there is a row; false at the end (the statement is then reset for its next use).
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      // Taken before the reset, which may overwrite them.
      SqlError e{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), sqlite3_system_errno(db_)};
      sqlite3_reset(stmt_);
      throw e;
    }
    sqlite3_reset(stmt_);
    return false;
  }
  // Runs a statement that returns no row, and resets it with its values cleared.
  void run() {
    while (step()) {
    }
    sqlite3_clear_bindings(stmt_);
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // The first column of the first row, for a query of one value; none without a row or for
  // NULL. The statement is reset for its next use.
  std::optional<int64_t> single() {
    std::optional<int64_t> value;
    if (step()) {
      if (!is_null(0)) value = integer(0);
      reset();
    }
    return value;
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string_view blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p == nullptr ? std::string_view()
                        : std::string_view(static_cast<const char*>(p),
                                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(rc);
  }
  [[noreturn]] void fail(int rc = 0) {
    throw SqlError{rc != 0 ? rc : sqlite3_extended_errcode(db_), sqlite3_errmsg(db_),
                   sqlite3_system_errno(db_)};
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL text of the program's own (never data) that returns no rows.
inline void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqlError{sqlite3_extended_errcode(db), text, sqlite3_system_errno(db)};
  }
}

}  // namespace logsum::history
