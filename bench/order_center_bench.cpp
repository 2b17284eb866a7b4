// The order center's reads on a generated database of 100,000 formal orders (and of 1,000,000 when
// PARCELORY_BENCH_MILLION is set): the empty filter's first page of 100, a search at page 100, the
// summary (the list at page size 1) of every order and of half of the saved times, the statistics,
// the fulfilment counts and the courier codes the orders carry. Each is measured beside its
// anchor, the bare SQLite statements it wraps (same text, same values, rows stepped and left
// unread). Aims: within 3x of the anchor, and the first page at 100,000 orders under 150 ms.
//
// The keyword search, the statistics and the fulfilment counts have a second anchor: the same
// statements over a table of only the columns they read (`Narrow_`), as if the wide order rows
// were not there. Aim: within 1.5x of it, and the statistics of 1,000,000 orders under 2 s.
//
//   make bench && build/bench/order_center_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only
//   PARCELORY_BENCH_MILLION=1 build/bench/order_center_bench --benchmark_filter=Statistics
//
// The databases are generated once per run into a temporary folder (about 3 GB for the larger).
// An order row carries its record twice as JSON (as saved and as edited), about 2.6 KB in all,
// like the orders the workbench saves.

#include "orders/filter.h"
#include "orders/formal_order.h"
#include "orders/fulfillment.h"
#include "orders/order_list.h"
#include "orders/statistics.h"
#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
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
      "quality_status,export_status,record_json,warehouse_spec_snapshot,origin_json,sender_id,"
      "sender_customer,customer_id,"
      "customer_code,customer_name,tracking_number,waybill_status,waybill_print_data,waybill_template_url) "
      "SELECT printf('%08x-0000-4000-8000-%012d',i,i),printf('dc-%08d',i%2000),1700000000000+(i%2000)*60000,"
      "1700000000000+i,1700000000000,'op-'||(i%5),"
      "'张三'||i||' 1380000'||printf('%04d',i%10000)||' 浙江省杭州市西湖区文三路'||i||'号 '||(i%50)||'斤装 2箱',"
      "'张三'||i,'1380000'||printf('%04d',i%10000),'浙江省','杭州市',CASE i%3 WHEN 0 THEN '西湖区' WHEN 1 THEN "
      "'滨江区' ELSE '萧山区' END,'文三路'||i||'号',(i%50)||'斤装','sku-'||(i%50),CASE i%4 WHEN 0 THEN '2' WHEN 1 "
      "THEN '1' WHEN 2 THEN '2.5' ELSE '3箱' END,CASE WHEN i%10=0 THEN 'problem' ELSE 'normal' END,"
      "CASE i%3 WHEN 0 THEN 'not_exported' WHEN 1 THEN 'exported' ELSE 'failed' END,"
      "json_object('id',printf('%08x',i),'recipientName','张三'||i,'phone','13800000000','province','浙江省',"
      "'city','杭州市','district','西湖区','detailAddress','文三路'||i||'号','specName',(i%50)||'斤装','quantity','2',"
      "'remark','','senderName','李四','senderPhone','13900000000','senderAddress','浙江省杭州市余杭区仓前街道仓库1号',"
      "'qualityStatus','normal','qualityIssues',json_array(),'sourceText','张三'||i||' 1380000'||printf('%04d',i%10000)"
      "||' 浙江省杭州市西湖区文三路'||i||'号 '||(i%50)||'斤装 2箱','confidence',0.97,'parsedAtMs',1700000000000,"
      "'recognitionSource','paste','warehouseSkuId','sku-'||(i%50),'customerId','c'||(i%20),'customerCode','A'||(i%20),"
      "'customerName','客户'||(i%20),'fieldConfidence',json_object('recipientName',0.99,'phone',0.99,'province',0.98,"
      "'city',0.98,'district',0.97,'detailAddress',0.95,'specName',0.9,'quantity',0.9),'rawLines',json_array('张三'||i,"
      "'1380000'||printf('%04d',i%10000),'浙江省杭州市西湖区文三路'||i||'号',(i%50)||'斤装 2箱'),'senderId','s'||(i%3),"
      "'templateId','default-template','warnings',json_array(),'edited',json_object('atMs',0,'fields',json_array())),"
      "json_object('specName',(i%50)||'斤装','productShortName','苹果','skuCode','K'||(i%50)),"
      "'{\"teamId\":\"t\",\"workstationId\":\"w\",\"operatorName\":\"员工\"}','s'||(i%3),'李四','c'||(i%20),'A'||(i%20)"
      ","
      "'客户'||(i%20),CASE WHEN i%5=0 THEN '' ELSE 'YT'||i END,"
      "CASE i%5 WHEN 0 THEN '' WHEN 1 THEN 'acquired' WHEN 2 THEN 'printed' WHEN 3 THEN 'print_failed' ELSE "
      "'cancelled' END,CASE WHEN i%7=0 THEN '' ELSE 'data' END,'https://t/1' FROM n");
  insert.bind(1, orders);
  insert.exec();
  db.exec("UPDATE data_center_records SET original_saved_record_json=record_json");
  db.exec("COMMIT");
}

// The narrow anchors' tables: each keeps the order rows' rowids and only the columns its
// statements read. The fulfilment counts read the record's JSON only where an order has a
// tracking number and no print data, so only those rows keep it.
void generate_narrow_tables(storage::Connection& db) {
  db.exec("BEGIN");
  db.exec(
      "CREATE TABLE narrow_search(id TEXT,saved_at_ms INTEGER,source_text TEXT,recipient TEXT,phone TEXT,"
      "detail_address TEXT,original_spec TEXT,sender_customer TEXT,customer_code TEXT,customer_name TEXT,"
      "tracking_number TEXT,warehouse_sku_id TEXT,quality_status TEXT,export_status TEXT,quantity TEXT,"
      "customer_id TEXT,operator TEXT)");
  db.exec(
      "INSERT INTO narrow_search(rowid,id,saved_at_ms,source_text,recipient,phone,detail_address,original_spec,"
      "sender_customer,customer_code,customer_name,tracking_number,warehouse_sku_id,quality_status,export_status,"
      "quantity,customer_id,operator) SELECT rowid,id,saved_at_ms,source_text,recipient,phone,detail_address,"
      "original_spec,sender_customer,customer_code,customer_name,tracking_number,warehouse_sku_id,quality_status,"
      "export_status,quantity,customer_id,operator FROM data_center_records");
  db.exec(
      "CREATE TABLE narrow_stats(warehouse_sku_id TEXT,warehouse_spec_snapshot TEXT,original_spec TEXT,"
      "quality_status TEXT,export_status TEXT,quantity TEXT,customer_id TEXT,operator TEXT)");
  db.exec(
      "INSERT INTO narrow_stats(rowid,warehouse_sku_id,warehouse_spec_snapshot,original_spec,quality_status,"
      "export_status,quantity,customer_id,operator) SELECT rowid,warehouse_sku_id,warehouse_spec_snapshot,"
      "original_spec,quality_status,export_status,quantity,customer_id,operator FROM data_center_records");
  db.exec(
      "CREATE TABLE narrow_fulfillment(tracking_number TEXT,waybill_status TEXT,printed_at_ms INTEGER,"
      "waybill_print_data TEXT,record_json TEXT,updated_at_ms INTEGER,waybill_template_url TEXT)");
  db.exec(
      "INSERT INTO narrow_fulfillment(rowid,tracking_number,waybill_status,printed_at_ms,waybill_print_data,"
      "record_json,updated_at_ms,waybill_template_url) SELECT rowid,tracking_number,waybill_status,printed_at_ms,"
      "waybill_print_data,CASE WHEN trim(tracking_number)<>'' AND waybill_print_data='' THEN record_json ELSE '{}' "
      "END,updated_at_ms,waybill_template_url FROM data_center_records");
  db.exec("COMMIT");
}

struct Shop {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  explicit Shop(std::int64_t orders) {
    auto db = repository.connection();
    generate(db, orders);
    generate_narrow_tables(db);
    db.exec("ANALYZE");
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

// The same statement over one of the narrow tables: every read of the order rows but the outer
// read of a page's own orders, which the wide rows serve in both.
std::string over(const std::string& narrow, std::string sql) {
  const std::string wide = "FROM data_center_records r WHERE 1=1";
  for (auto at = sql.find(wide); at != std::string::npos; at = sql.find(wide, at))
    sql.replace(at, wide.size(), "FROM " + narrow + " r WHERE 1=1");
  return sql;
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
// A search for one order: no column matches early, so every row is tried on all nine.
const Json kSearchOneOrder = {{"query", "YT99999"}};
// The summary of the orders saved in the first half of the generated time span.
const Json kHalfOfTheTime = {{"pageSize", 1}, {"dateFromMs", 1700000000000}, {"dateToMs", 1700000000000 + 999 * 60000}};

void list_page(benchmark::State& state, const Json& value) {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of(value);
  for (auto _ : state) benchmark::DoNotOptimize(data_center::list(db, filter));
}

void bare_list_page(benchmark::State& state, const Json& value, const std::string& narrow = "") {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of(value);
  const auto where = data_center::filter_where(filter);
  const auto size = data_center::page_size(filter);
  const auto summary = narrow.empty() ? summary_sql(where.text) : over(narrow, summary_sql(where.text));
  const auto page = narrow.empty() ? page_sql(filter, where.text) : over(narrow, page_sql(filter, where.text));
  for (auto _ : state) {
    run_bare(db, summary, where);
    run_bare(db, page, where, {size, data_center::page_offset(data_center::page(filter), size)});
  }
}

void BM_Anchor_ListPage1(benchmark::State& state) { bare_list_page(state, kPage1); }
void BM_ListPage1(benchmark::State& state) { list_page(state, kPage1); }
void BM_Anchor_SearchPage100(benchmark::State& state) { bare_list_page(state, kSearchPage100); }
void BM_SearchPage100(benchmark::State& state) { list_page(state, kSearchPage100); }
void BM_Narrow_SearchPage100(benchmark::State& state) { bare_list_page(state, kSearchPage100, "narrow_search"); }
void BM_Anchor_SearchOneOrder(benchmark::State& state) { bare_list_page(state, kSearchOneOrder); }
void BM_SearchOneOrder(benchmark::State& state) { list_page(state, kSearchOneOrder); }
void BM_Narrow_SearchOneOrder(benchmark::State& state) { bare_list_page(state, kSearchOneOrder, "narrow_search"); }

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

void bare_statistics(benchmark::State& state, const std::string& narrow) {
  auto db = shop(state.range(0)).repository.connection();
  const auto filter = filter_of({{"pageSize", 1}});
  const auto where = data_center::filter_where(filter);
  const auto in = [&](const std::string& sql) { return narrow.empty() ? sql : over(narrow, sql); };
  const auto summary = in(summary_sql(where.text));
  const auto grouped = in(data_center::groups_sql(where.text));
  for (auto _ : state) {
    run_bare(db, summary, where);
    run_bare(db, grouped, where);
  }
}

void BM_Anchor_Statistics(benchmark::State& state) { bare_statistics(state, ""); }
void BM_Narrow_Statistics(benchmark::State& state) { bare_statistics(state, "narrow_stats"); }

void BM_Statistics(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  for (auto _ : state) benchmark::DoNotOptimize(data_center::stats(db, data_center::Filter{}));
}

void bare_fulfillment_counts(benchmark::State& state, const std::string& narrow) {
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
  auto sql = "SELECT " + columns + " FROM data_center_records r WHERE " + where.text;
  if (!narrow.empty()) sql = over(narrow, sql);
  for (auto _ : state) run_bare(db, sql, where);
}

void BM_Anchor_FulfillmentCounts(benchmark::State& state) { bare_fulfillment_counts(state, ""); }
void BM_Narrow_FulfillmentCounts(benchmark::State& state) { bare_fulfillment_counts(state, "narrow_fulfillment"); }

void BM_FulfillmentCounts(benchmark::State& state) {
  auto db = shop(state.range(0)).repository.connection();
  for (auto _ : state) benchmark::DoNotOptimize(data_center::fulfillment_counts(db, data_center::Filter{}));
}

// The million orders take minutes to generate, so they are measured only when asked for.
void order_counts(benchmark::internal::Benchmark* bench) {
  bench->Arg(100000);
  if (std::getenv("PARCELORY_BENCH_MILLION") != nullptr) bench->Arg(1000000);
}

#define ORDER_CENTER_BENCH(name) BENCHMARK(name)->Apply(order_counts)->Unit(benchmark::kMillisecond)->MinTime(1.0)

ORDER_CENTER_BENCH(BM_Anchor_ListPage1);
ORDER_CENTER_BENCH(BM_ListPage1);
ORDER_CENTER_BENCH(BM_Anchor_SearchPage100);
ORDER_CENTER_BENCH(BM_SearchPage100);
ORDER_CENTER_BENCH(BM_Narrow_SearchPage100);
ORDER_CENTER_BENCH(BM_Anchor_SearchOneOrder);
ORDER_CENTER_BENCH(BM_SearchOneOrder);
ORDER_CENTER_BENCH(BM_Narrow_SearchOneOrder);
ORDER_CENTER_BENCH(BM_Anchor_Summary);
ORDER_CENTER_BENCH(BM_Summary);
ORDER_CENTER_BENCH(BM_Anchor_RangeSummary);
ORDER_CENTER_BENCH(BM_RangeSummary);
ORDER_CENTER_BENCH(BM_Anchor_CourierCodes);
ORDER_CENTER_BENCH(BM_CourierCodes);
ORDER_CENTER_BENCH(BM_Anchor_Statistics);
ORDER_CENTER_BENCH(BM_Statistics);
ORDER_CENTER_BENCH(BM_Narrow_Statistics);
ORDER_CENTER_BENCH(BM_Anchor_FulfillmentCounts);
ORDER_CENTER_BENCH(BM_FulfillmentCounts);
ORDER_CENTER_BENCH(BM_Narrow_FulfillmentCounts);

}  // namespace
