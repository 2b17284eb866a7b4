// The customer snapshot migration over a database of 1,000,000 formal orders (100 customers;
// 100,000 rows in each of the four history tables), beside a plain rewrite of every order row in
// one transaction (the anchor: what SQLite itself needs to rewrite the table); and writing a 20 MB export file through
// write_export_file (decoding the byte list and creating the file), beside copying a 20 MB file.
// The migration runs once per database, so each repetition first removes the flag again.
//
//   cmake --build build --target history_migration_bench
//   build/bench/history_migration_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only
//
// PARCELORY_BENCH_ORDERS changes the number of orders (default 1,000,000).

#include "common/borrowed_bytes.h"
#include "history/customer_migration.h"
#include "history/export_files.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using parcelory::json::Json;
namespace customer_migration = parcelory::history::customer_migration;

std::int64_t order_count() {
  const char* text = std::getenv("PARCELORY_BENCH_ORDERS");
  return text ? std::atoll(text) : 1'000'000;
}

// One database seeded with SQL alone (no per-row round trips), shared by the repetitions.
struct SeededDatabase {
  parcelory::testing::TempDir dir;
  parcelory::storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  std::vector<customer_migration::Customer> customers;

  SeededDatabase() {
    for (int i = 0; i < 100; ++i)
      customers.push_back({"customer-" + std::to_string(i), "K" + std::to_string(1000 + i), "客户" + std::to_string(i)});
    auto db = repository.connection();
    db.exec("BEGIN");
    db.exec("INSERT INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    SQLite::Statement orders(db, R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?1)
      INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,customer_id,record_json,
                                      original_saved_record_json)
      SELECT 'order-'||i,'b1',i,i,'customer-'||(i%120),
             json_object('id','order-'||i,'recipientName','张三','phone','13800000000','province','浙江省',
               'city','杭州市','district','西湖区','detailAddress','文一西路 100 号 '||i,'specName','红色 L',
               'quantity','2','customerId','customer-'||(i%120),'customerName','旧名',
               'senderCustomerAlias',CASE WHEN i%7=0 THEN '别名' ELSE '' END,'senderName','发件人',
               'senderPhone','13900000000','senderAddress','浙江省杭州市余杭区','remark','',
               'sourceText','张三 138 0000 0000 浙江省杭州市西湖区文一西路 100 号 红色 L 两件',
               'importedAtMs',1765843200000,'parsedAtMs',1765843200100,'inputMethod','system_paste'),
             json_object('id','order-'||i,'customerId','customer-'||(i%120),'customerName','旧名')
      FROM n)sql");
    orders.bind(1, static_cast<std::int64_t>(order_count()));
    orders.exec();
    db.exec("INSERT INTO export_events(event_id,requested_at_ms,units,outcome,format,scope,created_at_ms) "
            "VALUES('e1',1,1,'success','xlsx','selected',1)");
    db.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
      INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_name,match_status,created_at_ms,
                                        customer_id)
      SELECT 'e1',i,'order-'||i,'客户'||(i%100),'matched',1,'customer-'||(i%100) FROM n)sql");
    db.exec("INSERT INTO import_batches(id,imported_at_ms,timezone_offset_minutes,input_method,parse_mode,source_text,"
            "parse_started_at_ms,parsed_at_ms,finished_at_ms,created_at_ms,updated_at_ms) "
            "VALUES('i1',1,480,'system_paste','local','',1,1,1,1,1)");
    db.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
      INSERT INTO batch_records(id,batch_id,order_index,sender_name,created_at_ms,updated_at_ms,customer_id,
                                sender_customer_alias)
      SELECT 'record-'||i,'i1',i,'发件人',1,1,'customer-'||(i%120),CASE WHEN i%7=0 THEN '别名' ELSE '' END FROM n)sql");
    db.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
      INSERT INTO export_items(export_event_id,record_id,order_index,customer_id)
      SELECT 'e1','record-'||i,i,'customer-'||(i%120) FROM n)sql");
    db.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
      INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_export_event_id,
                                      origin_order_index,origin_created_at_ms,first_seen_at_ms,first_seen_package_id,
                                      first_imported_by_workstation_id,customer_id)
      SELECT 'item-'||i,'t1','w1','e1',i,1,1,'p1','w1','customer-'||(i%120) FROM n)sql");
    db.exec("COMMIT");
  }
};

SeededDatabase& seeded() {
  static SeededDatabase database;
  return database;
}

void BM_CustomerMigration(benchmark::State& state) {
  auto& database = seeded();
  for (auto _ : state) {
    state.PauseTiming();
    database.repository.connection().exec("DELETE FROM history_meta WHERE key='customer_snapshots_v17_completed'");
    state.ResumeTiming();
    customer_migration::migrate(database.repository, database.customers);
  }
  state.counters["orders"] = static_cast<double>(order_count());
}
BENCHMARK(BM_CustomerMigration)->Unit(benchmark::kSecond)->Iterations(1);

// The anchor: every order row rewritten once by SQLite alone, in one transaction.
void BM_RewriteEveryOrderRow(benchmark::State& state) {
  auto& database = seeded();
  for (auto _ : state) {
    auto db = database.repository.connection();
    db.exec("BEGIN");
    db.exec("UPDATE data_center_records SET record_json=record_json||'', "
            "original_saved_record_json=original_saved_record_json||''");
    db.exec("COMMIT");
  }
}
BENCHMARK(BM_RewriteEveryOrderRow)->Unit(benchmark::kSecond)->Iterations(1);

constexpr std::size_t k20MB = 20 * 1024 * 1024;

// What the command does once the bridge has read the call: the call reader hands `bytes` over as
// a binary value; decode it as the command does, then create the file under a free name.
void BM_WriteExportFile20MB(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  Json::binary_t content;
  content.resize(k20MB);
  for (std::size_t i = 0; i < k20MB; ++i) content[i] = static_cast<std::uint8_t>(i * 31);
  const Json bytes = Json::binary(std::move(content));
  for (auto _ : state) {
    const auto decoded = parcelory::json::decode<parcelory::json::BorrowedBytes>(bytes);
    const auto written = parcelory::history::write_new_export_file(dir.path(), "导出.xlsx", decoded.text());
    state.PauseTiming();
    fs::remove(written);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteExportFile20MB)->Unit(benchmark::kMillisecond);

// The anchor: copying a 20 MB file.
void BM_CopyFile20MB(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  std::ofstream(dir.path() / "source.xlsx", std::ios::binary) << std::string(k20MB, 'x');
  for (auto _ : state) {
    fs::copy_file(dir.path() / "source.xlsx", dir.path() / "copy.xlsx");
    state.PauseTiming();
    fs::remove(dir.path() / "copy.xlsx");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyFile20MB)->Unit(benchmark::kMillisecond);

}  // namespace
