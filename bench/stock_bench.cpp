// The stock ledger at the size of a busy shop: 1,000 SKUs, 1M ledger rows and 100k bindings.
// One stock change and one reconcile run each in a write transaction of their own, as the order
// center and the export call them; the export check covers 5,000 orders of which half already
// hold their stock. The anchor is an empty write transaction on the same database: what every
// caller pays anyway.
//
//   make bench && build/bench/stock_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "storage/db.h"
#include "support/temp_dir.h"
#include "warehouse/stock.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace storage = parcelory::storage;
namespace warehouse = parcelory::warehouse;

constexpr int kSkus = 1000;
constexpr int kMovements = 1'000'000;
constexpr int kBindings = 100'000;
constexpr int kExportOrders = 5000;

std::string sku_id(int i) { return "sku-" + std::to_string(i % kSkus); }
std::string record_id(int i) { return "rec-" + std::to_string(i); }

// One database shared by the benchmarks of the run; built once, since filling it takes seconds.
struct ShopDatabase {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  ShopDatabase() {
    auto db = repository.connection();
    storage::Transaction tx(db, storage::Transaction::Immediate);
    SQLite::Statement sku(db,
                          "INSERT INTO warehouse_skus(id,sku_code,spec_name,stock_quantity,created_at_ms,"
                          "updated_at_ms) VALUES(?1,?1,'规格',1000000000,1,1)");
    for (int i = 0; i < kSkus; ++i) {
      sku.bind(1, sku_id(i));
      sku.exec();
      sku.reset();
    }
    SQLite::Statement movement(db,
                               "INSERT INTO warehouse_stock_movements(id,sku_id,delta,reason,record_id,created_at_ms) "
                               "VALUES(?1,?2,-1,'reconcile_allocate',?3,?4)");
    for (int i = 0; i < kMovements; ++i) {
      movement.bind(1, "m-" + std::to_string(i));
      movement.bind(2, sku_id(i));
      movement.bind(3, record_id(i % kBindings));
      movement.bind(4, i);
      movement.exec();
      movement.reset();
    }
    SQLite::Statement binding(db,
                              "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,updated_at_ms) "
                              "VALUES(?1,?2,?3,'data_center',1)");
    for (int i = 0; i < kBindings; ++i) {
      binding.bind(1, record_id(i));
      binding.bind(2, sku_id(i));
      binding.bind(3, 1 + i % 3);
      binding.exec();
      binding.reset();
    }
    // Export orders: the first half match their bindings, the rest want stock anew.
    db.exec("INSERT INTO data_center_batches(id,saved_at_ms) VALUES('b',1)");
    SQLite::Statement order(db,
                            "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,"
                            "warehouse_sku_id,quantity,record_json) VALUES(?1,'b',1,1,?2,?3,'{}')");
    for (int i = 0; i < kExportOrders; ++i) {
      order.bind(1, record_id(i));
      order.bind(2, sku_id(i));
      order.bind(3, std::to_string(i < kExportOrders / 2 ? 1 + i % 3 : 5));
      order.exec();
      order.reset();
    }
    db.exec("UPDATE warehouse_settings SET stock_deduction_mode='export'");
    tx.commit();
  }
};

ShopDatabase& shop() {
  static const auto database = std::make_unique<ShopDatabase>();
  return *database;
}

// Builds the database before a benchmark's first timed run.
void build_shop(const benchmark::State&) { shop(); }

void BM_Anchor_EmptyWriteTransaction(benchmark::State& state) {
  auto db = shop().repository.connection();
  for (auto _ : state) {
    storage::Transaction tx(db, storage::Transaction::Immediate);
    tx.commit();
  }
}
BENCHMARK(BM_Anchor_EmptyWriteTransaction)->Setup(build_shop)->Unit(benchmark::kMicrosecond);

void BM_ApplyStockDelta(benchmark::State& state) {
  auto db = shop().repository.connection();
  int i = 0;
  for (auto _ : state) {
    storage::Transaction tx(db, storage::Transaction::Immediate);
    warehouse::apply_stock_delta(db, sku_id(i), i % 2 ? 1 : -1, "manual", std::nullopt, std::nullopt, i);
    tx.commit();
    ++i;
  }
}
BENCHMARK(BM_ApplyStockDelta)->Setup(build_shop)->Unit(benchmark::kMicrosecond);

// Changes the quantity of a bound order: a release, an allocation and the binding row.
void BM_ReconcileBinding(benchmark::State& state) {
  auto db = shop().repository.connection();
  int i = 0;
  for (auto _ : state) {
    const auto record = record_id(kExportOrders + i % 1000);
    storage::Transaction tx(db, storage::Transaction::Immediate);
    warehouse::reconcile_binding(db, record, sku_id(i % 1000), 1 + (i / 1000) % 2 + 3, "data_center", i, std::nullopt);
    tx.commit();
    ++i;
  }
}
BENCHMARK(BM_ReconcileBinding)->Setup(build_shop)->Unit(benchmark::kMicrosecond);

void BM_Anchor_OpenConnection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(shop().repository.connection());
}
BENCHMARK(BM_Anchor_OpenConnection)->Setup(build_shop)->Unit(benchmark::kMillisecond);

void BM_CheckExportStock5000(benchmark::State& state) {
  std::vector<std::string> records;
  for (int i = 0; i < kExportOrders; ++i) records.push_back(record_id(i));
  for (auto _ : state) warehouse::check_export_stock(shop().repository, records);
}
BENCHMARK(BM_CheckExportStock5000)->Setup(build_shop)->Unit(benchmark::kMillisecond);

}  // namespace
