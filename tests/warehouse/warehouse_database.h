#pragma once

// A fresh database for warehouse tests, with SKUs made from a few values and formal orders put in
// with plain SQL the way the order center leaves them.

#include "common/command_error.h"
#include "storage/db.h"
#include "support/temp_dir.h"
#include "warehouse/sku_record.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace parcelory::testing {

class WarehouseDatabaseTest : public ::testing::Test {
 public:
  TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  storage::Connection db() { return repository.connection(); }

  static warehouse::WarehouseSkuInput sku(const std::string& id, const std::string& code, std::int64_t stock = 0,
                                          const std::string& spec = "") {
    warehouse::WarehouseSkuInput sku;
    sku.id = id;
    sku.sku_code = code;
    sku.product_short_name = "苹果";
    sku.spec_name = spec.empty() ? "规格" + code : spec;
    sku.stock_quantity = stock;
    sku.created_at_ms = 1000;
    sku.updated_at_ms = 1000;
    return sku;
  }

  // A formal order with its SKU text and quantity text.
  void add_order(const std::string& id, const std::string& sku_id, const std::string& quantity) {
    auto connection = db();
    connection.exec("INSERT OR IGNORE INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    SQLite::Statement insert(connection,
                             "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,"
                             "warehouse_sku_id,quantity,record_json) VALUES(?1,'b1',1,1,?2,?3,'{}')");
    insert.bind(1, id);
    insert.bind(2, sku_id);
    insert.bind(3, quantity);
    insert.exec();
  }

  // The first column of the first row as text ("<null>" for NULL, "<none>" without a row).
  std::string scalar(const std::string& sql, const std::string& parameter = "") {
    auto connection = db();
    SQLite::Statement query(connection, sql);
    if (query.getBindParameterCount() > 0) query.bind(1, parameter);
    if (!query.executeStep()) return "<none>";
    return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
  }

  std::int64_t stock(const std::string& sku_id) {
    return std::stoll(scalar("SELECT stock_quantity FROM warehouse_skus WHERE id=?1", sku_id));
  }

  // The ledger of one SKU as "reason:delta@time" in insertion order.
  std::string ledger(const std::string& sku_id) {
    auto connection = db();
    SQLite::Statement query(connection,
                            "SELECT reason,delta,created_at_ms FROM warehouse_stock_movements WHERE sku_id=?1 "
                            "ORDER BY rowid");
    query.bind(1, sku_id);
    std::string out;
    while (query.executeStep()) {
      if (!out.empty()) out += " ";
      out +=
          query.getColumn(0).getString() + ":" + query.getColumn(1).getString() + "@" + query.getColumn(2).getString();
    }
    return out;
  }
};

}  // namespace parcelory::testing
