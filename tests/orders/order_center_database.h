#pragma once

// A fresh database with formal orders put in by plain SQL, for the order center's read tests.

#include "warehouse/warehouse_database.h"

#include <map>
#include <string>
#include <vector>

namespace parcelory::testing {

class OrderCenterDatabaseTest : public WarehouseDatabaseTest {
 protected:
  // One formal order of batch b1; `columns` sets further columns by name (values are SQL literals).
  void order(const std::string& id, const std::map<std::string, std::string>& columns = {}) {
    std::map<std::string, std::string> all = {
        {"id", "'" + id + "'"},  {"data_center_batch_id", "'b1'"}, {"saved_at_ms", "10"},
        {"updated_at_ms", "20"}, {"quality_status", "'normal'"},   {"record_json", "'{\"id\":\"" + id + "\"}'"},
    };
    for (const auto& [name, value] : columns) all[name] = value;
    std::string names, values;
    for (const auto& [name, value] : all) {
      names += (names.empty() ? "" : ",") + name;
      values += (values.empty() ? "" : ",") + value;
    }
    auto connection = db();
    connection.exec("INSERT OR IGNORE INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    connection.exec("INSERT INTO data_center_records(" + names + ") VALUES(" + values + ")");
  }

  // An enabled SKU that orders can be bound to.
  void enabled_sku(const std::string& id, bool enabled = true) {
    db().exec(
        "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,enabled,created_at_ms,"
        "updated_at_ms) VALUES('" +
        id + "','" + id + "','苹果','规格'," + (enabled ? "1" : "0") + ",1,1)");
  }
};

}  // namespace parcelory::testing
