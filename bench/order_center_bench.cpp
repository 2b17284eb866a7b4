// The order center's reads on generated databases of 100,000 and 1,000,000 formal orders: the
// empty filter's first page of 100, a search at page 100, the summary (the list at page size 1)
// of every order and of half of the saved times, the statistics, the fulfilment counts and the
// courier codes the orders carry. Each is measured beside its anchor, the bare SQLite
// statements it wraps (same text, same values, rows stepped and left unread). Aims: within 3x of
// the anchor, and the first page at 100,000 orders under 150 ms.
//
//   make bench && build/bench/order_center_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only
//
// The databases are generated once per run into a temporary folder (about 1 GB for the larger).

#include "orders/filter.h"
#include "orders/formal_order.h"
#include "orders/fulfillment.h"
#include "orders/order_list.h"
#include "orders/statistics.h"
#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

namespace storage = parcelory::storage;
namespace data_center = parcelory::data_center;
using parcelory::json::Json;

// Orders spread over 2,000 batches, 50 SKUs (one disabled), 20 customers and the waybill states.
void generate(storage::Connection& db, std::int64_t orders) {
  db.exec("BEGIN");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<49) "
      "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,enabled,created_at_ms,updated_at_ms) "
      "SELECT 'sku-'||i,'K'||i,'苹果',i||'斤装',i<>7,1,1 FROM n");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<1999) "
      "INSERT INTO data_center_batches(id,saved_at_ms,operator,origin_json) "
      "SELECT printf('dc-%08d',i),1700000000000+i*60000,'op-'||(i%5),'{\"operatorName\":\"员工'||(i%5)||'\"}' "
      "FROM n");
  SQLite::Statement insert(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<?1-1) "
      "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,recognition_time_ms,operator,"
      "source_text,recipient,phone,province,city,district,detail_address,original_spec,warehouse_sku_id,quantity,"
      "quality_status,export_status,record_json,warehouse_spec_snapshot,origin_json,sender_id,customer_id,"
      "customer_code,customer_name,tracking_number,waybill_status,waybill_print_data,waybill_template_url) "
      "SELECT printf('%08x-0000-4000-8000-%012d',i,i),printf('dc-%08d',i%2000),1700000000000+(i%2000)*60000,"
      "1700000000000+i,1700000000000,'op-'||(i%5),"
      "'张三'||i||' 1380000'||printf('%04d',i%10000)||' 浙江省杭州市西湖区文三路'||i||'号 '||(i%50)||'斤装 2箱',"
      "'张三'||i,'1380000'||printf('%04d',i%10000),'浙江省','杭州市',CASE i%3 WHEN 0 THEN '西湖区' WHEN 1 THEN "
      "'滨江区' ELSE '萧山区' END,'文三路'||i||'号',(i%50)||'斤装','sku-'||(i%50),CASE i%4 WHEN 0 THEN '2' WHEN 1 "
      "THEN '1' WHEN 2 THEN '2.5' ELSE '3箱' END,CASE WHEN i%10=0 THEN 'problem' ELSE 'normal' END,"
      "CASE i%3 WHEN 0 THEN 'not_exported' WHEN 1 THEN 'exported' ELSE 'failed' END,"
      "json_object('id',printf('%08x',i),'recipientName','张三'||i,'phone','13800000000','province','浙江省',"
      "'city','杭州市','detailAddress','文三路'||i||'号','specName',(i%50)||'斤装','quantity','2','remark','',"
      "'senderName','李四','qualityStatus','normal','qualityIssues',json_array()),"
      "json_object('specName',(i%50)||'斤装','productShortName','苹果','skuCode','K'||(i%50)),"
      "'{\"teamId\":\"t\",\"workstationId\":\"w\",\"operatorName\":\"员工\"}','s'||(i%3),'c'||(i%20),'A'||(i%20),"
      "'客户'||(i%20),CASE WHEN i%5=0 THEN '' ELSE 'YT'||i END,"
      "CASE i%5 WHEN 0 THEN '' WHEN 1 THEN 'acquired' WHEN 2 THEN 'printed' WHEN 3 THEN 'print_failed' ELSE "
      "'cancelled' END,CASE WHEN i%7=0 THEN '' ELSE 'data' END,'https://t/1' FROM n");
  insert.bind(1, orders);
  insert.exec();
  db.exec("COMMIT");
  db.exec("ANALYZE");
}

struct Shop {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  explicit Shop(std::int64_t orders) {
    auto db = repository.connection();
    generate(db, orders);
  }
};

Shop& shop(std::int64_t orders) {
  static std::map<std::int64_t, std::unique_ptr<Shop>> shops;
  auto& found = shops[orders];
  if (!found) found = std::make_unique<Shop>(orders);
  return *found;
}

// The bare statement: same text and values, rows stepped, nothing read or converted.
void run_bare(storage::Connection& db, const std::string& sql, const data_center::Where& where,
              const std::vector<data_center::SqlValue>& extra = {}) {
  SQLite::Statement statement(db, sql);
  data_center::bind_values(statement, where.values);
  data_center::bind_values(statement, extra, static_cast<int>(where.values.size()) + 1);
  while (statement.executeStep()) benchmark::DoNotOptimize(statement.getColumn(0).getType());
}

std::string summary_sql(const std::string& where) {
  const std::string quality(data_center::EFFECTIVE_QUALITY_SQL);
  return "SELECT COUNT(*),COALESCE(SUM(CAST(r.quantity AS REAL)),0),COALESCE(SUM(r.export_status='exported'),0),"
         "COALESCE(SUM(r.export_status='not_exported'),0),COALESCE(SUM(r.export_status='failed'),0),COALESCE(SUM((" +
         quality +
         ")<>'normal'),0),COUNT(DISTINCT NULLIF(r.customer_id,'')),COUNT(DISTINCT NULLIF(r.operator,'')) "
         "FROM data_center_records r WHERE " +
         where;
}

std::string page_sql(const data_center::Filter& filter, const std::string& where) {
  const auto order = data_center::order_by(filter);
  return "SELECT " + data_center::formal_order_columns() +
         " FROM data_center_records r WHERE r.rowid IN (SELECT r.rowid FROM data_center_records r WHERE " + where +
         " ORDER BY " + order + " LIMIT ? OFFSET ?) ORDER BY " + order;
}

data_center::Filter filter_of(const Json& value) { return parcelory::json::decode<data_center::Filter>(value); }

const Json kPage1 = Json::object();
const Json kSearchPage100 = {{"query", "西湖"}, {"page", 100}};
// The summary of the orders saved in the first half of the generated time span.
const Json kHalfOfTheTime = {{"pageSize", 1}, {"dateFromMs", 1700000000000}, {"dateToMs", 1700000000000 + 999 * 60000}};

void list_page(benchmark::State& state, const Json& value) {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of(value);
  for (auto _ : state) benchmark::DoNotOptimize(data_center::list(db, filter));
}

void bare_list_page(benchmark::State& state, const Json& value) {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of(value);
  const auto where = data_center::filter_where(filter);
  const auto size = data_center::page_size(filter);
  for (auto _ : state) {
    run_bare(db, summary_sql(where.text), where);
    run_bare(db, page_sql(filter, where.text), where,
             {size, data_center::page_offset(data_center::page(filter), size)});
  }
}

void BM_Anchor_ListPage1(benchmark::State& state) { bare_list_page(state, kPage1); }
void BM_ListPage1(benchmark::State& state) { list_page(state, kPage1); }
void BM_Anchor_SearchPage100(benchmark::State& state) { bare_list_page(state, kSearchPage100); }
void BM_SearchPage100(benchmark::State& state) { list_page(state, kSearchPage100); }

void BM_Anchor_Summary(benchmark::State& state) { bare_list_page(state, {{"pageSize", 1}}); }
void BM_Summary(benchmark::State& state) { list_page(state, {{"pageSize", 1}}); }
void BM_Anchor_RangeSummary(benchmark::State& state) { bare_list_page(state, kHalfOfTheTime); }
void BM_RangeSummary(benchmark::State& state) { list_page(state, kHalfOfTheTime); }

void BM_Anchor_CourierCodes(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  const auto where = data_center::filter_where(data_center::Filter{});
  const auto sql = "SELECT CAST(r.waybill_cp_code AS TEXT),COUNT(*) FROM data_center_records r WHERE " + where.text +
                   " AND (r.waybill_cp_code) IS NOT NULL GROUP BY r.waybill_cp_code ORDER BY CAST(r.waybill_cp_code "
                   "AS TEXT) COLLATE NOCASE LIMIT 500";
  for (auto _ : state) run_bare(db, sql, where);
}

void BM_CourierCodes(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  for (auto _ : state)
    benchmark::DoNotOptimize(data_center::distinct_values(db, data_center::Filter{}, "waybill_cp_code", ""));
}

void BM_Anchor_Statistics(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of({{"pageSize", 1}});
  const auto where = data_center::filter_where(filter);
  const std::string name =
      "COALESCE(NULLIF(json_extract(CASE WHEN json_valid(r.warehouse_spec_snapshot) THEN r.warehouse_spec_snapshot "
      "ELSE '{}' END,'$.specName'),''),r.original_spec)";
  const auto groups = "SELECT r.warehouse_sku_id," + name +
                      ",COUNT(*),COALESCE(SUM(CAST(r.quantity AS REAL)),0) FROM data_center_records r WHERE " +
                      where.text + " GROUP BY r.warehouse_sku_id," + name + " ORDER BY COUNT(*) DESC";
  for (auto _ : state) {
    run_bare(db, summary_sql(where.text), where);
    run_bare(db, page_sql(filter, where.text), where, {1, 0});
    run_bare(db, groups, where);
  }
}

void BM_Statistics(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  for (auto _ : state) benchmark::DoNotOptimize(data_center::stats(db, data_center::Filter{}));
}

void BM_Anchor_FulfillmentCounts(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  const auto where = data_center::filter_where(data_center::Filter{});
  std::string columns;
  for (const char* view :
       {"", "pending_waybill", "acquired_unprinted", "printing", "printed", "exceptions", "cancelled"})
    columns += data_center::fulfillment_count_expr(view) + ",";
  for (const char* kind :
       {"missing_print_data", "print_failed", "printing_timeout", "acquire_failed", "template_missing"})
    columns += "COALESCE(SUM((" + std::string(data_center::SHIPPING_EXCEPTION_SQL) + ")='" + kind + "'),0),";
  columns += "COALESCE(SUM(r.waybill_status='print_failed'),0),COALESCE(SUM(r.waybill_status='acquire_failed'),0)";
  const auto sql = "SELECT " + columns + " FROM data_center_records r WHERE " + where.text;
  for (auto _ : state) run_bare(db, sql, where);
}

void BM_FulfillmentCounts(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  for (auto _ : state) benchmark::DoNotOptimize(data_center::fulfillment_counts(db, data_center::Filter{}));
}

#define ORDER_CENTER_BENCH(name) BENCHMARK(name)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0)

ORDER_CENTER_BENCH(BM_Anchor_ListPage1);
ORDER_CENTER_BENCH(BM_ListPage1);
ORDER_CENTER_BENCH(BM_Anchor_SearchPage100);
ORDER_CENTER_BENCH(BM_SearchPage100);
ORDER_CENTER_BENCH(BM_Anchor_Summary);
ORDER_CENTER_BENCH(BM_Summary);
ORDER_CENTER_BENCH(BM_Anchor_RangeSummary);
ORDER_CENTER_BENCH(BM_RangeSummary);
ORDER_CENTER_BENCH(BM_Anchor_CourierCodes);
ORDER_CENTER_BENCH(BM_CourierCodes);
ORDER_CENTER_BENCH(BM_Anchor_Statistics);
ORDER_CENTER_BENCH(BM_Statistics);
ORDER_CENTER_BENCH(BM_Anchor_FulfillmentCounts);
ORDER_CENTER_BENCH(BM_FulfillmentCounts);

}  // namespace
