// The order center's writes on generated databases: re-matching 100,000 formal orders in the stock
// mode "data_center" where half of them move to another SKU (aim: the write lock held under 5 s),
// and deleting one order from 1,000,000 (aim: under 50 ms). Each is measured beside its anchor,
// the bare SQLite statements it runs (same texts, values bound, nothing parsed or derived).
//
//   make bench && build/bench/order_center_write_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only
//
// `lock_held_ms` is the time from BEGIN IMMEDIATE to COMMIT; the re-match works out its changes
// before it takes the lock, so its whole call is printed beside as `call_ms`. The databases are
// generated once per run into a temporary folder (about 1.5 GB in all); each re-match starts from
// a fresh copy.

#include "common/clock.h"
#include "orders/delete_orders.h"
#include "orders/filter.h"
#include "orders/match_skus.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace data_center = parcelory::data_center;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMatchOrders = 100000;
constexpr std::int64_t kDeleteOrders = 1000000;

// Orders over 2,000 batches and 50 SKUs, every order bound to its SKU in the mode "data_center".
// With `misbound`, every odd order is bound to the SKU after the one its spec names, so a re-match
// moves half of them.
void generate(storage::Connection& db, std::int64_t orders, bool misbound) {
  db.exec("BEGIN");
  db.exec("UPDATE warehouse_settings SET stock_deduction_mode='data_center' WHERE singleton_id=1");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<49) "
      "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,enabled,stock_quantity,created_at_ms,"
      "updated_at_ms) SELECT 'sku-'||i,'K'||i,'苹果',i||'斤装',1,1000000000,1,1 FROM n");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<1999) "
      "INSERT INTO data_center_batches(id,saved_at_ms,operator,record_count,total_units) "
      "SELECT printf('dc-%08d',i),1700000000000+i*60000,'op-'||(i%5),0,0 FROM n");
  SQLite::Statement insert(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<?1-1) "
      "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,recognition_time_ms,operator,"
      "source_text,recipient,phone,province,city,district,detail_address,original_spec,warehouse_sku_id,quantity,"
      "quality_status,export_status,record_json,warehouse_spec_snapshot,origin_json,sender_id,customer_id,"
      "customer_code,customer_name) "
      "SELECT printf('%08x-0000-4000-8000-%012d',i,i),printf('dc-%08d',i%2000),1700000000000+(i%2000)*60000,"
      "1700000000000+i,1700000000000,'op-'||(i%5),"
      "'张三'||i||' 1380000'||printf('%04d',i%10000)||' 浙江省杭州市西湖区文三路'||i||'号 '||(i%50)||'斤装 2箱',"
      "'张三'||i,'1380000'||printf('%04d',i%10000),'浙江省','杭州市','西湖区','文三路'||i||'号',(i%50)||'斤装',"
      "'sku-'||((i+(?2 AND i%2))%50),'2','normal','not_exported',"
      "json_object('id',printf('%08x-0000-4000-8000-%012d',i,i),'batchId','','sourceText','张三'||i,"
      "'recipientName','张三'||i,'phone','13800000000','province','浙江省','city','杭州市','district','西湖区',"
      "'detailAddress','文三路'||i||'号','specName',(i%50)||'斤装','warehouseSkuId','sku-'||((i+(?2 AND i%2))%50),"
      "'quantity','2','remark','','senderName','李四','customerId','c'||(i%20),'qualityStatus','normal',"
      "'qualityIssues',json_array(),'regionCandidates',json_array(),'inferredFields',json_array()),"
      "json_object('specName',(i%50)||'斤装','productShortName','苹果','skuCode','K'||(i%50)),"
      "'{\"teamId\":\"t\",\"workstationId\":\"w\"}','s'||(i%3),'c'||(i%20),'A'||(i%20),'客户'||(i%20) FROM n");
  insert.bind(1, orders);
  insert.bind(2, misbound ? 1 : 0);
  insert.exec();
  db.exec(
      "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,updated_at_ms) "
      "SELECT id,warehouse_sku_id,2,'data_center',1 FROM data_center_records");
  db.exec(
      "UPDATE data_center_batches SET record_count=(SELECT COUNT(*) FROM data_center_records r WHERE "
      "r.data_center_batch_id=data_center_batches.id),total_units=2*(SELECT COUNT(*) FROM data_center_records r "
      "WHERE r.data_center_batch_id=data_center_batches.id)");
  db.exec("COMMIT");
  db.exec("ANALYZE");
}

struct Shop {
  parcelory::testing::TempDir dir;
  fs::path original = dir.path() / "original" / "parcelory" / "history.db";
  fs::path working = dir.path() / "working" / "parcelory" / "history.db";
  Shop(std::int64_t orders, bool misbound) {
    auto db = storage::HistoryRepository(original).connection();
    generate(db, orders, misbound);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // A fresh copy of the generated database to write on.
  storage::HistoryRepository fresh_copy() const {
    fs::create_directories(working.parent_path());
    fs::remove(working.string() + "-wal");
    fs::remove(working.string() + "-shm");
    fs::copy_file(original, working, fs::copy_options::overwrite_existing);
    return storage::HistoryRepository(working);
  }
};

Shop& match_shop() {
  static Shop shop(kMatchOrders, true);
  return shop;
}

Shop& delete_shop() {
  static const std::unique_ptr<Shop> shop = [] {
    auto made = std::make_unique<Shop>(kDeleteOrders, false);
    made->fresh_copy();
    return made;
  }();
  return *shop;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time from the start of BEGIN IMMEDIATE to the end of COMMIT on one connection, summed over
// the connection's transactions: the write lock as other connections feel it.
struct LockClock {
  Clock::time_point begun;
  bool held = false;
  double held_ms = 0;

  explicit LockClock(storage::Connection& db) {
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &LockClock::on_statement, this);
  }

  static int on_statement(unsigned event, void* context, void* statement, void*) {
    auto& clock = *static_cast<LockClock*>(context);
    const std::string_view text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (event == SQLITE_TRACE_STMT && text.starts_with("BEGIN IMMEDIATE")) {
      clock.begun = Clock::now();
      clock.held = true;
    } else if (event == SQLITE_TRACE_PROFILE && clock.held &&
               (text.starts_with("COMMIT") || text.starts_with("ROLLBACK"))) {
      clock.held_ms += ms_since(clock.begun);
      clock.held = false;
    }
    return 0;
  }
};

// `call_ms` is the whole call; the lock is held for part of it.
void BM_MatchSkus(benchmark::State& state) {
  double held = 0;
  double call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = match_shop().fresh_copy().connection();
    LockClock lock(db);
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto summary = data_center::match_skus(db, data_center::Filter{}, {}, parcelory::system_clock());
    call += ms_since(start);
    held += lock.held_ms;
    if (summary.updated != kMatchOrders / 2) state.SkipWithError("a re-match that moves half the orders");
  }
  state.counters["lock_held_ms"] = held / static_cast<double>(state.iterations());
  state.counters["call_ms"] = call / static_cast<double>(state.iterations());
}

// The bare statements of the same run: the selection, then for each moved order its row update,
// the two stock changes with their ledger rows and the binding.
void BM_Anchor_MatchSkus(benchmark::State& state) {
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = match_shop().fresh_copy().connection();
    state.ResumeTiming();
    const auto start = Clock::now();
    db.exec("BEGIN IMMEDIATE");
    std::vector<std::pair<std::string, std::string>> moved;
    {
      SQLite::Statement select(db,
                               "SELECT r.id,r.original_spec,r.warehouse_sku_id FROM data_center_records r "
                               "WHERE 1=1");
      while (select.executeStep()) {
        const std::string spec = select.getColumn(1).getString();
        const std::string sku = "sku-" + spec.substr(0, spec.find("斤"));
        if (sku != select.getColumn(2).getString()) moved.emplace_back(select.getColumn(0).getString(), sku);
      }
    }
    SQLite::Statement read(db,
                           "SELECT record_json,updated_at_ms,warehouse_sku_id,warehouse_spec_snapshot,"
                           "quality_status FROM data_center_records WHERE id=?1");
    SQLite::Statement update(db,
                             "UPDATE data_center_records SET updated_at_ms=updated_at_ms+1,warehouse_sku_id=?2,"
                             "record_json=record_json WHERE id=?1");
    SQLite::Statement stock(db,
                            "UPDATE warehouse_skus SET stock_quantity=stock_quantity+?2,updated_at_ms=?3 "
                            "WHERE id=?1 AND CASE WHEN ?2>0 THEN stock_quantity<=9223372036854775807-?2 "
                            "ELSE stock_quantity+?2>=0 END");
    SQLite::Statement ledger(db,
                             "INSERT INTO warehouse_stock_movements(id,sku_id,delta,reason,record_id,"
                             "export_event_id,created_at_ms) VALUES(?1,?2,?3,?4,?5,NULL,1)");
    SQLite::Statement binding(db,
                              "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,updated_at_ms) "
                              "VALUES(?1,?2,2,'data_center',1) ON CONFLICT(record_id) DO UPDATE SET "
                              "sku_id=excluded.sku_id,quantity=excluded.quantity");
    std::int64_t n = 0;
    for (const auto& [id, sku] : moved) {
      read.bind(1, id);
      read.executeStep();
      benchmark::DoNotOptimize(read.getColumn(0).getType());
      read.reset();
      update.bind(1, id);
      update.bind(2, sku);
      update.exec();
      update.reset();
      for (const auto& [delta, reason] : {std::pair{2, "reconcile_release"}, {-2, "reconcile_allocate"}}) {
        stock.bind(1, sku);
        stock.bind(2, delta);
        stock.bind(3, 1);
        stock.exec();
        stock.reset();
        ledger.bind(1, "m-" + std::to_string(++n));
        ledger.bind(2, sku);
        ledger.bind(3, delta);
        ledger.bind(4, reason);
        ledger.bind(5, id);
        ledger.exec();
        ledger.reset();
      }
      binding.bind(1, id);
      binding.bind(2, sku);
      binding.exec();
      binding.reset();
    }
    db.exec("COMMIT");
    held += ms_since(start);
  }
  state.counters["lock_held_ms"] = held / static_cast<double>(state.iterations());
}

// Orders are deleted in turn from one copy, each from a different batch.
std::int64_t next_order = 0;
std::string next_id() {
  char id[64];
  const auto i = next_order++ * 997 % kDeleteOrders;
  std::snprintf(id, sizeof id, "%08llx-0000-4000-8000-%012lld", static_cast<unsigned long long>(i),
                static_cast<long long>(i));
  return id;
}

void BM_DeleteOneOrder(benchmark::State& state) {
  auto db = storage::HistoryRepository(delete_shop().working).connection();
  for (auto _ : state) data_center::delete_orders(db, {next_id()}, parcelory::system_clock());
}

// The same through a new connection, as the command runs it.
void BM_DeleteOneOrderOnANewConnection(benchmark::State& state) {
  const storage::HistoryRepository repository(delete_shop().working);
  for (auto _ : state) {
    auto db = repository.connection();
    data_center::delete_orders(db, {next_id()}, parcelory::system_clock());
  }
}

// The bare delete of the order with its binding, in a transaction.
void BM_Anchor_DeleteOneOrder(benchmark::State& state) {
  auto db = storage::HistoryRepository(delete_shop().working).connection();
  SQLite::Statement binding(db, "DELETE FROM warehouse_stock_bindings WHERE record_id=?1");
  SQLite::Statement order(db, "DELETE FROM data_center_records WHERE id=?1");
  for (auto _ : state) {
    const auto id = next_id();
    db.exec("BEGIN IMMEDIATE");
    for (auto* statement : {&binding, &order}) {
      statement->bind(1, id);
      statement->exec();
      statement->reset();
    }
    db.exec("COMMIT");
  }
}

BENCHMARK(BM_Anchor_MatchSkus)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MatchSkus)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Anchor_DeleteOneOrder)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DeleteOneOrder)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DeleteOneOrderOnANewConnection)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
