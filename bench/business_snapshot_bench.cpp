// The business line listing of the finance sheets over one month of a busy shop: 100k frozen
// lines in 1,000 exports inside the month, and as many in the months before it, each line with
// its frozen order. The aim is under 300 ms for the month. Two anchors: reading only the ids of
// the same lines with the same join (what any listing of them pays before writing a value), and
// filling a fresh text of the listing's size (what handing over a text that large costs, which
// on a machine with slow page faults is most of it).
//
//   make bench && build/bench/business_snapshot_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "storage/db.h"
#include "storage/page_cache.h"
#include "storage/sql.h"
#include "support/temp_dir.h"
#include "warehouse/business_snapshot.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace warehouse = parcelory::warehouse;

constexpr int kExportsPerMonth = 1000;
constexpr int kLinesPerExport = 100;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMonthStart = 1'780'000'000'000;
constexpr std::int64_t kMonthEnd = kMonthStart + 30 * kDay;

struct SnapshotDatabase {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  SnapshotDatabase() {
    auto db = repository.connection();
    storage::Transaction tx(db, storage::Transaction::Immediate);
    SQLite::Statement event(db,
                            "INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,units,file_name,outcome,"
                            "format,scope,created_at_ms) VALUES(?1,?2,?2,100,?1,'success','xlsx','all',?2)");
    SQLite::Statement line(db,
                           "INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_id,"
                           "sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,quantity,"
                           "cost_price_cents,agent_price_cents,retail_price_cents,match_status,created_at_ms,"
                           "customer_id,customer_code,customer_name) VALUES(?1,?2,?3,?4,'代理一','张三',?5,?5,"
                           "'苹果','5斤装',2,300,1250,1990,'matched',?6,?4,'A01','代理一')");
    SQLite::Statement order(db,
                            "INSERT INTO export_items(export_event_id,record_id,order_index,recipient_name,phone,"
                            "province,city,district,detail_address,spec_name,quantity,sender_name,sender_phone,"
                            "sender_address,source_text,imported_at_ms) VALUES(?1,?2,?3,'李四','13800000000','浙江省',"
                            "'杭州市','西湖区','文三路100号','5斤装','2','张三','13900000000','浙江省杭州市西湖区',"
                            "'李四 13800000000 浙江省杭州市西湖区文三路100号 5斤装 2',?4)");
    // The month, then the two months before it.
    for (int e = 0; e < 2 * kExportsPerMonth; ++e) {
      const auto id = "ev-" + std::to_string(e);
      const auto at = e < kExportsPerMonth ? kMonthStart + e * (kMonthEnd - kMonthStart) / kExportsPerMonth
                                           : kMonthStart - 60 * kDay + (e - kExportsPerMonth) * kDay / 20;
      event.bind(1, id);
      event.bind(2, at);
      event.exec();
      event.reset();
      for (int i = 0; i < kLinesPerExport; ++i) {
        const auto record = id + "-" + std::to_string(i);
        line.bind(1, id);
        line.bind(2, i);
        line.bind(3, record);
        line.bind(4, "customer-" + std::to_string(i % 40));
        line.bind(5, "sku-" + std::to_string(i % 300));
        line.bind(6, at);
        line.exec();
        line.reset();
        order.bind(1, id);
        order.bind(2, record);
        order.bind(3, i);
        order.bind(4, at);
        order.exec();
        order.reset();
      }
    }
    tx.commit();
    db.exec("ANALYZE");
  }
};

SnapshotDatabase& snapshot() {
  static const auto database = std::make_unique<SnapshotDatabase>();
  return *database;
}

void build_snapshot(const benchmark::State&) { snapshot(); }

const warehouse::BusinessFilter kMonth{kMonthStart, kMonthEnd, "", ""};

void BM_Anchor_IdsOfTheMonthsLines(benchmark::State& state) {
  for (auto _ : state) {
    auto db = snapshot().repository.connection();
    SQLite::Statement ids(db,
                          "SELECT b.export_event_id,b.order_index FROM export_business_items b "
                          "JOIN export_events e ON e.event_id=b.export_event_id "
                          "LEFT JOIN export_items i ON i.export_event_id=b.export_event_id AND "
                          "i.order_index=b.order_index WHERE e.requested_at_ms>=?1 AND e.requested_at_ms<?2");
    ids.bind(1, kMonthStart);
    ids.bind(2, kMonthEnd);
    int rows = 0;
    while (ids.executeStep()) ++rows;
    if (rows != kExportsPerMonth * kLinesPerExport) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_Anchor_IdsOfTheMonthsLines)->Setup(build_snapshot)->Unit(benchmark::kMillisecond);

void BM_Anchor_FillATextOfTheListingsSize(benchmark::State& state) {
  const auto size = warehouse::list_business_items(snapshot().repository, kMonth).size();
  for (auto _ : state) {
    std::string text(size, ' ');
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_Anchor_FillATextOfTheListingsSize)->Setup(build_snapshot)->Unit(benchmark::kMillisecond);

void BM_ListBusinessItemsOfAMonth(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = warehouse::list_business_items(snapshot().repository, kMonth);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListBusinessItemsOfAMonth)->Setup(build_snapshot)->Unit(benchmark::kMillisecond);

void BM_ListBusinessBatchesOfAMonth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(warehouse::list_business_batches(snapshot().repository, kMonth));
}
BENCHMARK(BM_ListBusinessBatchesOfAMonth)->Setup(build_snapshot)->Unit(benchmark::kMillisecond);

}  // namespace
