#pragma once

// A fresh database for the history tests, rows put in with plain SQL in the shapes older versions
// left them, and a text dump of tables for "nothing changed" comparisons.

#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::testing {

// Every row of the tables, one line per row, columns joined by "|".
inline std::string dump_tables(storage::Connection& db, const std::vector<std::string>& tables) {
  std::string out;
  for (const auto& table : tables) {
    SQLite::Statement query(db, "SELECT * FROM " + table + " ORDER BY rowid");
    while (query.executeStep()) {
      out += table + ":";
      for (int i = 0; i < query.getColumnCount(); ++i)
        out += (query.getColumn(i).isNull() ? "<null>" : query.getColumn(i).getString()) + "|";
      out += "\n";
    }
  }
  return out;
}

class HistoryDatabaseTest : public ::testing::Test {
 public:
  TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  storage::Connection db() { return repository.connection(); }

  // Runs one statement with text parameters bound to ?1, ?2, ...
  void exec(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    auto connection = db();
    SQLite::Statement statement(connection, sql);
    for (std::size_t i = 0; i < parameters.size(); ++i) statement.bind(static_cast<int>(i + 1), parameters[i]);
    statement.exec();
  }

  // The first column of the first row as text ("<null>" for NULL, "<none>" without a row).
  std::string scalar(const std::string& sql, const std::string& parameter = "") {
    auto connection = db();
    SQLite::Statement query(connection, sql);
    if (query.getBindParameterCount() > 0) query.bind(1, parameter);
    if (!query.executeStep()) return "<none>";
    return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
  }

  std::string dump(const std::vector<std::string>& tables) {
    auto connection = db();
    return dump_tables(connection, tables);
  }
};

}  // namespace parcelory::testing
