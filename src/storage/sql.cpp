/*
 * Wraps SQLiteCpp so that a failing statement surfaces as a CommandError carrying the caller's own
 * sentence. Query prepares and steps a statement, and Row reads the current result with a strict
 * check of the stored type. Transaction pairs BEGIN with COMMIT and undoes unfinished work on
 * scope exit; its overloads without a failure text let SQLite::Exception through.
 */
#include "storage/sql.h"

#include <sqlite3.h>

namespace parcelory::storage {
namespace {

// SQLite switches autocommit off between BEGIN and the end of the transaction, so 0 means one is
// open.
bool in_transaction(Connection& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

}  // namespace

Transaction::Transaction(Connection& db, Mode mode) : db_(db) {
  // IMMEDIATE takes the write lock here; plain BEGIN waits until a statement needs a lock.
  db_.exec(mode == Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::Transaction(Connection& db, Mode mode, const char* failure) : db_(db) {
  try {
    db_.exec(mode == Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (const SQLite::Exception&) {
    throw CommandError(failure);
  }
}

Transaction::~Transaction() {
  if (finished_ || !in_transaction(db_)) return;
  // The C call reports failure by return code, which is ignored, so nothing is thrown from the
  // destructor.
  sqlite3_exec(db_.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only if COMMIT succeeded; after a busy COMMIT the flag stays false and the destructor
  // rolls back.
  finished_ = true;
}

void Transaction::commit(const char* failure) {
  try {
    commit();
  } catch (const SQLite::Exception&) {
    throw CommandError(failure);
  }
}

namespace sql {

Connection open(const std::string& path, int flags, const char* failure) {
  try {
    return Connection(path, flags);
  } catch (const SQLite::Exception&) {
    throw CommandError(failure);
  }
}

void exec(Connection& db, const char* statements, const char* failure) {
  try {
    db.exec(statements);
  } catch (const SQLite::Exception&) {
    throw CommandError(failure);
  }
}

std::int64_t data_version(Connection& db, const char* failure) {
  Query version(db, "PRAGMA data_version", failure);
  if (!version.step()) throw CommandError(failure);
  return version.row().integer(0);
}

std::string Row::text(int column) const {
  const auto value = statement_.getColumn(column);
  if (!value.isText()) damaged();
  return value.getString();
}

std::string_view Row::text_view(int column) const {
  const auto value = statement_.getColumn(column);
  if (!value.isText()) damaged();
  const char* text = value.getText();
  // The byte count is read after getText, and keeps any embedded NUL that a strlen would cut at.
  return {text, static_cast<std::size_t>(value.getBytes())};
}

std::optional<std::string> Row::optional_text(int column) const {
  // Only NULL becomes nullopt; a number or blob still ends in damaged().
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Row::integer(int column) const {
  const auto value = statement_.getColumn(column);
  if (!value.isInteger()) damaged();
  return value.getInt64();
}

std::optional<std::int64_t> Row::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

// The function-level try also covers preparing statement_ in the initializer list. The handler
// uses the parameter because members are already gone there. failure_ keeps the pointer only, so
// the text must outlive the query.
Query::Query(Connection& db, const std::string& sql, const char* failure) try
    : statement_(db, sql), failure_(failure) {
} catch (const SQLite::Exception&) {
  throw CommandError(failure);
}

bool Query::step() {
  try {
    return statement_.executeStep();
  } catch (const SQLite::Exception&) {
    throw CommandError(failure_);
  }
}

int Query::run() {
  try {
    const int changed = statement_.exec();
    // Resetting keeps the bound values, so a parameter not bound again reuses its last one.
    statement_.reset();
    return changed;
  } catch (const SQLite::Exception&) {
    throw CommandError(failure_);
  }
}

void Query::reset() {
  try {
    statement_.reset();
  } catch (const SQLite::Exception&) {
    throw CommandError(failure_);
  }
}

}  // namespace sql
}  // namespace parcelory::storage
