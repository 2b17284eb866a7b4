// A file written before the order center's search and statistics indexes existed: opening it adds
// them without raising its version, and it lists, searches and counts the same orders as before,
// now read off the indexes.

#include "orders/filter.h"
#include "orders/fulfillment.h"
#include "orders/order_center_database.h"
#include "orders/order_list.h"
#include "orders/statistics.h"
#include "storage/migrations.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::data_center {
namespace {

using json::Json;

// The test drops these two by name to put the file in its older state, then expects to find both
// again after reopening.
constexpr const char* kNewIndexes[] = {"idx_dc_records_search", "idx_dc_records_spec_groups"};

class OlderOrderFileTest : public testing::OrderCenterDatabaseTest {
 protected:
  // Orders whose words sit in each searched column, with ties in saved time and in group size.
  void seed() {
    enabled_sku("k1");
    enabled_sku("k2");
    enabled_sku("k3", false);
    // Values are SQL literals, so text keeps its own single quotes inside the C++ string.
    // Quantities mix '2', '2.5' and '3箱', and several orders have none, so a sum that came out
    // differently through an index would show.
    const std::vector<std::map<std::string, std::string>> rows = {
        {{"source_text", "'王五 西湖区 2箱'"}, {"warehouse_sku_id", "'k1'"}, {"quantity", "'2'"}},
        {{"recipient", "'西湖张三'"}, {"warehouse_sku_id", "'k1'"}, {"quantity", "'2.5'"}},
        {{"phone", "'13800001111'"}, {"warehouse_sku_id", "'k2'"}, {"quantity", "'3箱'"}},
        {{"detail_address", "'西湖路1号'"}, {"warehouse_sku_id", "'k2'"}, {"export_status", "'exported'"}},
        {{"original_spec", "'西湖5斤'"}, {"warehouse_sku_id", "'k3'"}, {"quality_status", "'problem'"}},
        {{"sender_customer", "'西湖果园'"}, {"customer_id", "'c1'"}, {"operator", "'op1'"}},
        {{"customer_code", "'XH01'"}, {"customer_id", "'c2'"}, {"customer_name", "'西湖客户'"}},
        {{"tracking_number", "'YT1380000'"}, {"waybill_status", "'printed'"}, {"waybill_print_data", "'d'"}},
        {{"tracking_number", "'YT2'"}, {"waybill_status", "'print_failed'"}, {"record_json", "'{\"printData\":\"\"}'"}},
        {{"warehouse_spec_snapshot", "'{\"specName\":\"快照规格\"}'"}, {"warehouse_sku_id", "'k1'"}},
        {{"warehouse_spec_snapshot", "'not json'"}, {"original_spec", "'原规格'"}, {"warehouse_sku_id", "'k2'"}},
        {{"recipient", "'李四'"}, {"export_status", "'failed'"}, {"waybill_status", "'cancelled'"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto columns = rows[i];
      // Twelve orders share four saved times: o0, o4 and o8 get 1000, o1, o5 and o9 get 1010, and
      // so on up to 1030. Such ties would expose an index that changed the order of equal rows.
      columns["saved_at_ms"] = std::to_string(1000 + static_cast<int>(i % 4) * 10);
      order("o" + std::to_string(i), columns);
    }
  }

  // Everything the order center shows of the orders, for the filters that the indexes serve.
  static std::vector<std::string> reads(storage::Connection& connection) {
    // The range 1005 to 1025 keeps the saved times 1010 and 1020, which takes in o6, the order
    // with code XH01, saved at 1020.
    const Json filters[] = {
        Json::object(),
        {{"query", "西湖"}},
        {{"query", "西湖"}, {"page", 2}, {"pageSize", 2}},
        {{"query", "1380000"}, {"sortDirection", "asc"}},
        {{"query", "XH"}, {"dateFromMs", 1005}, {"dateToMs", 1025}},
        {{"query", "没有这个词"}},
        {{"query", "西湖"}, {"exportStatus", "exported"}},
        {{"dateFromMs", 1010}},
    };
    std::vector<std::string> out;
    for (const auto& value : filters) {
      const auto filter = json::decode<Filter>(value);
      // The filter's own text leads each entry, so a mismatch names both the filter and the read
      // that differs.
      out.push_back(value.dump() + " list " + list(connection, filter));
      out.push_back(value.dump() + " stats " + stats(connection, filter).dump());
      out.push_back(value.dump() + " counts " + fulfillment_counts(connection, filter).dump());
    }
    return out;
  }

  static std::string plan(storage::Connection& connection, const Json& filter, const std::string& select) {
    const auto where = filter_where(json::decode<Filter>(filter));
    // The condition comes from filter_where, so the plan is that of a real filter. The table
    // carries the alias r because the selected columns are written with it.
    SQLite::Statement query(connection,
                            "EXPLAIN QUERY PLAN SELECT " + select + " FROM data_center_records r WHERE " + where.text);
    bind_values(query, where.values);
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail of a plan step, which names the
    // index that the step uses.
    std::string out;
    while (query.executeStep()) out += query.getColumn(3).getString() + "\n";
    return out;
  }
};

TEST_F(OlderOrderFileTest, OpensListsSearchesAndCountsTheSameOrdersOnceItsIndexesAreAdded) {
  seed();
  std::vector<std::string> before;
  {
    // The file as a build before these indexes left it: same schema version, the indexes absent.
    SQLite::Database older(repository.path().string(), SQLite::OPEN_READWRITE);
    // This connection is opened directly instead of through db(), which the checks below expect to
    // bring the indexes back.
    for (const char* index : kNewIndexes) older.exec(std::string("DROP INDEX ") + index);
    EXPECT_EQ(plan(older, {{"query", "西湖"}}, "COUNT(*)").find("idx_dc_records_search"), std::string::npos);
    // Read inside the block, so that the older connection is closed before db() opens the same
    // file.
    before = reads(older);
  }

  auto reopened = db();
  for (const char* index : kNewIndexes) {
    SQLite::Statement present(reopened, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name=?1");
    present.bind(1, index);
    ASSERT_TRUE(present.executeStep());
    EXPECT_EQ(present.getColumn(0).getInt(), 1) << index;
  }
  EXPECT_EQ(storage::migrations::user_version(reopened), 23);
  // "COVERING INDEX" means SQLite answers from the index without visiting the table rows. A column
  // selected or filtered on here that is absent from the index would lose that wording.
  EXPECT_NE(plan(reopened, {{"query", "西湖"}}, "COUNT(*),SUM(CAST(r.quantity AS REAL)),COUNT(DISTINCT r.operator)")
                .find("COVERING INDEX idx_dc_records_search"),
            std::string::npos);
  EXPECT_NE(plan(reopened, Json::object(), "r.warehouse_sku_id,json_valid(r.warehouse_spec_snapshot),r.original_spec")
                .find("COVERING INDEX idx_dc_records_spec_groups"),
            std::string::npos);

  const auto after = reads(reopened);
  // Eight filters with three reads each give 24 entries. The sizes must agree before the loop
  // indexes both vectors.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
}

}  // namespace
}  // namespace parcelory::data_center
