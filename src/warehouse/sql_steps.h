#pragma once

// Statements and transactions of the warehouse with the message each one fails with: the
// database's own error text never reaches the user.

#include "common/command_error.h"
#include "storage/db.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::warehouse::sql {

// Runs one database step; a database failure becomes `message`.
template <class F>
auto step(std::string_view message, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const SQLite::Exception&) {
    throw CommandError(std::string(message));
  }
}

// A write transaction, begun at once so that the reads before its writes see what they change.
class WriteTransaction {
 public:
  WriteTransaction(storage::Connection& db, std::string_view begin_failure) {
    step(begin_failure, [&] { tx_.emplace(db, storage::Transaction::Immediate); });
  }
  void commit(std::string_view failure) {
    step(failure, [&] { tx_->commit(); });
  }

 private:
  std::optional<storage::Transaction> tx_;
};

inline void bind(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind(index);
  }
}

inline void bind(SQLite::Statement& statement, int index, const std::optional<std::string_view>& value) {
  if (value) {
    statement.bind(index, std::string(*value));
  } else {
    statement.bind(index);
  }
}

}  // namespace parcelory::warehouse::sql
