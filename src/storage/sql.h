#pragma once

// The small toolkit every storage module uses to talk SQL.
//
//   piece        what it does                                  on failure
//   Query        prepares, binds (by index or :name), steps    CommandError(the query's failure text)
//   Row          typed reads of the current result row         CommandError(the row's damaged text)
//   Transaction  BEGIN / COMMIT, ROLLBACK in its destructor     CommandError(the text given), or
//                                                              SQLite::Exception without one
//
// Each query is built with the sentence the user sees when it cannot run, so a module writes that
// sentence once instead of wrapping every statement in its own catch:
//
//     sql::Query select(db, "SELECT value FROM team_settings WHERE key=?1", "无法读取团队配置");
//     select.bind(1, key);
//     if (!select.step()) return std::nullopt;
//     return select.row("无法读取团队配置").text(0);

#include "common/command_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace parcelory::storage {

// An open, configured and migrated connection (see storage/db.h). Used by the thread that opened
// it only; dropping it closes it (and discards a transaction left open).
using Connection = SQLite::Database;

// A transaction on one connection. Rolls back in its destructor unless committed, and only while
// the transaction is still open (a failed COMMIT or an engine rollback may already have ended it).
// Given a failure text, BEGIN and COMMIT fail with it as a CommandError; without one they throw
// SQLite::Exception.
class Transaction {
 public:
  enum Mode { Deferred, Immediate };

  explicit Transaction(Connection& db, Mode mode = Deferred);
  Transaction(Connection& db, Mode mode, const char* failure);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void commit(const char* failure);

 private:
  Connection& db_;
  bool finished_ = false;
};

namespace sql {

// Typed reads of one result row. A NULL where a value is required, or a value of another kind
// than asked for, is the CommandError `damaged`.
class Row {
 public:
  Row(const SQLite::Statement& statement, const char* damaged) : statement_(statement), damaged_(damaged) {}

  bool is_null(int column) const { return statement_.getColumn(column).isNull(); }
  std::string text(int column) const;
  // The text without a copy, valid until the query steps again.
  std::string_view text_view(int column) const;
  std::string text_or_empty(int column) const { return is_null(column) ? "" : text(column); }
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  // The position of the result column called `name`; a name the query does not return is a bug.
  int index(const char* name) const { return statement_.getColumnIndex(name); }
  [[noreturn]] void damaged() const { throw CommandError(damaged_); }

 private:
  const SQLite::Statement& statement_;
  const char* damaged_;
};

// One prepared statement whose every failure (prepare, bind, step) is the CommandError `failure`.
class Query {
 public:
  Query(Connection& db, const std::string& sql, const char* failure);

  // Binds by position (?1) or by name (":name"); an empty optional binds NULL.
  template <class Key, class Value>
  Query& bind(Key key, const Value& value) {
    guard([&] { bind_value(key, value); });
    return *this;
  }
  // Binds a text that outlives the query without copying it.
  template <class Key>
  Query& bind_no_copy(Key key, const std::string& text) {
    guard([&] { statement_.bindNoCopy(key, text); });
    return *this;
  }

  // The next row; false when there is none.
  bool step();
  // Runs a statement that returns no rows and makes it ready to run again; gives back the number
  // of rows it changed.
  int run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  Row row(const char* damaged) const { return Row(statement_, damaged); }
  Row row() const { return Row(statement_, failure_); }
  const char* failure() const { return failure_; }
  // Changes the failure text of what follows, for a query whose later steps fail in other words.
  void fail_with(const char* failure) { failure_ = failure; }
  SQLite::Statement& statement() { return statement_; }

 private:
  template <class Action>
  void guard(Action action) {
    try {
      action();
    } catch (const SQLite::Exception&) {
      throw CommandError(failure_);
    }
  }
  template <class Key, class Value>
  void bind_value(Key key, const Value& value) {
    if constexpr (std::is_same_v<Value, std::nullptr_t>) {
      statement_.bind(key);
    } else if constexpr (is_optional<Value>::value) {
      if (value) {
        bind_value(key, *value);
      } else {
        statement_.bind(key);
      }
    } else if constexpr (std::is_integral_v<Value>) {
      statement_.bind(key, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
      statement_.bind(key, std::string(std::string_view(value)));
    } else {
      static_assert(sizeof(Value) == 0, "no SQL binding for this type");
    }
  }
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  SQLite::Statement statement_;
  const char* failure_;
};

// Opens a database file with the given sqlite3_open_v2 flags; "failure" when it cannot be opened.
Connection open(const std::string& path, int flags, const char* failure);

// Runs statements that return no rows; "failure" when one of them fails.
void exec(Connection& db, const char* statements, const char* failure);

// A number that changes whenever another connection commits to the database; "failure" when it
// cannot be read. Work done before taking the write lock stays good while it is unchanged.
std::int64_t data_version(Connection& db, const char* failure);

// The text, or NULL for an empty one: for columns where "none" is stored as NULL.
inline std::optional<std::string> null_if_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace sql
}  // namespace parcelory::storage
