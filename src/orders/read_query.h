#pragma once

// One read statement of the order center. Every failure of it (preparing, binding, stepping, a
// value of the wrong kind in a row) is the order center's database error for the step's label:
// "数据库<label>失败：<the database's message>", or "数据库结构不完整（<label>）：<message>" when a
// table or column is missing.

#include "common/json.h"
#include "orders/filter.h"
#include "orders/formal_order.h"
#include "storage/sql.h"

#include <string>
#include <vector>

namespace parcelory::data_center {

class ReadQuery {
 public:
  ReadQuery(storage::Connection& db, const std::string& sql, std::string_view label);

  // The label of the steps that follow (a statement whose reading fails in other words than its
  // preparing).
  void relabel(std::string_view label);

  ReadQuery& bind(const std::vector<SqlValue>& values, int first = 1);
  bool step();
  void reset();
  // Typed reads of the current row; a wrong kind fails with the step's error.
  storage::sql::Row row() const { return storage::sql::Row(statement_, damaged_.c_str()); }
  // A number column as a double (integers widen; anything else fails with the step's error).
  double number(int column) const;

  // Steps through every row and turns each into a FormalOrder of the shape.
  json::Json formal_orders(OrderShape shape = OrderShape::Whole);
  // The same as a JSON array's text in ASCII, appended to `out`, with room made for
  // `expected_rows` orders once the first is written.
  void append_formal_orders(std::string& out, OrderShape shape, std::size_t expected_rows);
  // Every row as one JSON array's text in ASCII, of no known length beforehand, held in memory
  // about once: written in pieces and joined into a text of the answer's size, with room for
  // the reply's envelope around it.
  std::string formal_orders_text(OrderShape shape);

 private:
  [[noreturn]] void fail(const char* message) const;

  SQLite::Statement prepare(storage::Connection& db, const std::string& sql);

  std::string label_;
  std::string damaged_;
  SQLite::Statement statement_;
};

}  // namespace parcelory::data_center
