#include "orders/read_query.h"

#include "orders/formal_order.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <malloc.h>

namespace parcelory::data_center {
namespace {

constexpr const char* kWrongKind = "读取结果的类型不符";

}  // namespace

ReadQuery::ReadQuery(storage::Connection& db, const std::string& sql, std::string_view label)
    : label_(label), damaged_(db_error(label, kWrongKind)), statement_(prepare(db, sql)) {}

SQLite::Statement ReadQuery::prepare(storage::Connection& db, const std::string& sql) {
  try {
    return SQLite::Statement(db, sql);
  } catch (const SQLite::Exception& e) {
    fail(e.what());
  }
}

void ReadQuery::relabel(std::string_view label) {
  label_ = label;
  damaged_ = db_error(label, kWrongKind);
}

ReadQuery& ReadQuery::bind(const std::vector<SqlValue>& values, int first) {
  try {
    bind_values(statement_, values, first);
  } catch (const SQLite::Exception& e) {
    fail(e.what());
  }
  return *this;
}

bool ReadQuery::step() {
  try {
    return statement_.executeStep();
  } catch (const SQLite::Exception& e) {
    fail(e.what());
  }
}

void ReadQuery::reset() {
  try {
    statement_.reset();
  } catch (const SQLite::Exception& e) {
    fail(e.what());
  }
}

double ReadQuery::number(int column) const {
  const auto value = statement_.getColumn(column);
  if (!value.isInteger() && !value.isFloat()) throw CommandError(damaged_);
  // A quantity text such as "1e999" reads as infinity, which JSON cannot carry: the sum is held
  // to the largest finite number.
  const double number = value.getDouble();
  if (std::isnan(number)) return 0;
  return std::clamp(number, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

json::Json ReadQuery::formal_orders(OrderShape shape) {
  auto orders = json::Json::array();
  while (step()) orders.push_back(row_value(row(), shape));
  return orders;
}

void ReadQuery::append_formal_orders(std::string& out, OrderShape shape, std::size_t expected_rows) {
  out += '[';
  for (bool first = true; step(); first = false) {
    if (!first) out += ',';
    const auto before = out.size();
    write_order(out, row(), shape);
    // Room for the rest at the first order's size and an eighth more: a growing text of megabytes
    // is otherwise copied into fresh memory at every doubling, each page of it faulted in anew. An
    // outsized first order (a long pasted source text) sets no outsized room.
    if (first && expected_rows > 1) {
      constexpr std::size_t kMostRoom = std::size_t{32} << 20;
      const auto rest = (out.size() - before + 1) * (expected_rows - 1) * 9 / 8 + 64;
      out.reserve(out.size() + std::min(rest, kMostRoom));
    }
  }
  out += ']';
}

std::string ReadQuery::formal_orders_text(OrderShape shape) {
  // A text that grows by doubling is copied into fresh memory each time: the old and the new copy
  // together take up to three times the answer. Pieces of a few megabytes cost one copy in all.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  std::vector<std::string> pieces;
  std::string piece;
  std::size_t total = 0;
  for (bool first = true; step(); first = false) {
    if (piece.capacity() < kPiece) piece.reserve(kPiece + kPiece / 4);
    if (!first) piece += ',';
    write_order(piece, row(), shape);
    if (piece.size() >= kPiece) {
      total += piece.size();
      pieces.push_back(std::move(piece));
      piece = std::string();
    }
  }
  total += piece.size();
  // {"ok": and } of the reply go around the text in place.
  constexpr std::size_t kEnvelope = 8;
  std::string out;
  out.reserve(total + 2 + kEnvelope);
  out += '[';
  for (auto& written : pieces) {
    out += written;
    // Each piece goes as soon as it is copied. Pieces of this size live in the heap once the
    // allocator has raised its threshold for mapping blocks of their own, and freed memory in the
    // middle of the heap stays with the process unless it is handed back.
    std::string().swap(written);
    malloc_trim(0);
  }
  out += piece;
  out += ']';
  return out;
}

void ReadQuery::fail(const char* message) const { throw CommandError(db_error(label_, message)); }

}  // namespace parcelory::data_center
