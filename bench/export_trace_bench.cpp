// The export trace at full size.
//
// Freezing and finishing an export of 10,000 and 50,000 formal orders in the deduction mode
// "export": the check of every order, the frozen records, the priced business lines with their
// global ids, then the finish with the orders' status and a stock binding for each. Aim: under
// 2 s for 50,000, for each of the two waits (the freeze before the file is written, the finish
// after it). The anchor saves the same orders to the order center, the write that made them.
// `lock_held_ms` is the part of each call that holds the write lock, `call_ms` the whole call.
//
// Listing exports over 10,000 events of 100 frozen records each: one page of 100, the first and a
// deep one, and one page found by a phone number inside the frozen records. Aim: under 100 ms per
// page. The anchor opens the connection every list opens.
//
//   make bench && build/bench/export_trace_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only

#include "app/ports.h"
#include "common/ids.h"
#include "history/export_history.h"
#include "history/export_trace.h"
#include "orders/save_batch.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"
#include "warehouse/stock.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace history = parcelory::history;
namespace data_center = parcelory::data_center;
using storage::record::RecordSnapshot;

constexpr int kSkus = 100;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time from the start of a transaction's first write (or of BEGIN IMMEDIATE) to the end of its
// COMMIT or ROLLBACK, summed over every connection the calls open: the write lock as other
// connections feel it. Installed on each new connection as it opens.
struct LockClock {
  Clock::time_point begun;
  bool opened = false;  // a transaction is open
  bool held = false;    // it holds the write lock
  double held_ms = 0;

  static LockClock& instance() {
    static LockClock clock;
    return clock;
  }

  static int on_statement(unsigned event, void*, void* statement, void*) {
    auto& clock = instance();
    auto* const prepared = static_cast<sqlite3_stmt*>(statement);
    const std::string_view text = sqlite3_sql(prepared);
    if (event == SQLITE_TRACE_STMT && text.starts_with("BEGIN")) {
      clock.opened = true;
      clock.held = text.starts_with("BEGIN IMMEDIATE");
      if (clock.held) clock.begun = Clock::now();
    } else if (event == SQLITE_TRACE_STMT && clock.opened && !clock.held && !sqlite3_stmt_readonly(prepared)) {
      clock.begun = Clock::now();
      clock.held = true;
    } else if (event == SQLITE_TRACE_PROFILE && clock.held &&
               (text.starts_with("COMMIT") || text.starts_with("ROLLBACK"))) {
      clock.held_ms += ms_since(clock.begun);
      clock.held = false;
    }
    if (event == SQLITE_TRACE_PROFILE && (text.starts_with("COMMIT") || text.starts_with("ROLLBACK"))) {
      clock.opened = false;
      clock.held = false;
    }
    return 0;
  }

  static int on_open(sqlite3* db, const char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &LockClock::on_statement, nullptr);
    return SQLITE_OK;
  }
};

const bool lock_clock_installed = [] {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): SQLite's entry points are untyped
  return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&LockClock::on_open)) == SQLITE_OK;
}();

std::vector<RecordSnapshot> workbench(int count) {
  std::vector<RecordSnapshot> records;
  for (int i = 0; i < count; ++i) {
    RecordSnapshot r;
    r.id = "w" + std::to_string(i);
    r.source_text =
        "张三 138 0000 " + std::to_string(i) + " 浙江省杭州市西湖区文三路 " + std::to_string(i) + " 号 苹果 5斤装 2箱";
    r.recipient_name = "张三";
    r.phone = "13800000000";
    r.province = "浙江省";
    r.city = "杭州市";
    r.district = "西湖区";
    r.detail_address = "文三路 " + std::to_string(i) + " 号";
    r.spec_name = "5斤装";
    r.warehouse_sku_id = "sku-" + std::to_string(i % kSkus);
    r.quantity = "2";
    r.quality_status = "normal";
    r.customer_id = "c" + std::to_string(i % 10);
    r.sender_id = "s1";
    r.sender_name = "李四";
    records.push_back(std::move(r));
  }
  return records;
}

const parcelory::json::Json kOrigin = {
    {"employeeNo", "E1"}, {"operatorId", "op-1"}, {"operatorName", "王五"},   {"teamId", "t"},
    {"teamName", "团队"}, {"workstationId", "w"}, {"workstationName", "前台"}};

// A database of `count` formal orders, and the orders as the export page sends them back.
struct Shop {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  std::vector<RecordSnapshot> records;
  std::vector<RecordSnapshot> orders;

  explicit Shop(int count) : records(workbench(count)) {
    auto db = repository.connection();
    SQLite::Statement sku(db,
                          "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,"
                          "cost_price_cents,default_agent_price_cents,retail_price_cents,created_at_ms,updated_at_ms) "
                          "VALUES(?1,?1,'苹果','5斤装',1000000000000,300,500,900,1,1)");
    SQLite::Statement price(db,
                            "INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) "
                            "VALUES('c1',?1,450,1)");
    for (int i = 0; i < kSkus; ++i) {
      sku.bind(1, "sku-" + std::to_string(i));
      sku.exec();
      sku.reset();
      price.bind(1, "sku-" + std::to_string(i));
      price.exec();
      price.reset();
    }
    data_center::DataCenterSaveInput input;
    input.records = records;
    input.origin = kOrigin;
    input.saved_at_ms = 1000;
    data_center::save_batch(repository, input, parcelory::random_ids());
    SQLite::Statement read(db, "SELECT record_json FROM data_center_records");
    while (read.executeStep()) orders.push_back(storage::record::decode_record_text(read.getColumn(0).getString()));
    parcelory::warehouse::set_settings(repository, {"export"}, 1);
  }
};

Shop& shop(int count) {
  static std::map<int, std::unique_ptr<Shop>> shops;
  auto& found = shops[count];
  if (!found) found = std::make_unique<Shop>(count);
  return *found;
}

void BM_Anchor_SaveToOrderCenter(benchmark::State& state) {
  auto& here = shop(static_cast<int>(state.range(0)));
  data_center::DataCenterSaveInput input;
  input.records = here.records;
  input.origin = kOrigin;
  input.saved_at_ms = 1000;
  double held = 0;
  for (auto _ : state) {
    LockClock::instance().held_ms = 0;
    benchmark::DoNotOptimize(data_center::save_batch(here.repository, input, parcelory::random_ids()));
    held += LockClock::instance().held_ms;
  }
  state.counters["lock_held_ms"] = held / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Anchor_SaveToOrderCenter)->Arg(10000)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);

void freeze_and_finish(benchmark::State& state, bool freeze, bool finish) {
  auto& here = shop(static_cast<int>(state.range(0)));
  const auto links = parcelory::app::export_trace_links();
  double held = 0;
  double call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    history::ExportInput input;
    input.event_id = parcelory::ids::new_uuid_v4();
    input.requested_at_ms = 2000;
    input.units = static_cast<std::int64_t>(here.orders.size());
    input.file_name = "地址导出.xlsx";
    input.format = "xlsx";
    input.scope = "selected";
    input.items = here.orders;
    {
      // Every finish binds all its orders afresh, as the first export of new orders does.
      auto db = here.repository.connection();
      db.exec("DELETE FROM warehouse_stock_bindings");
    }
    if (!freeze) history::create_export(here.repository, input, kOrigin, links);
    LockClock::instance().held_ms = 0;
    state.ResumeTiming();
    const auto start = Clock::now();
    if (freeze) history::create_export(here.repository, input, kOrigin, links);
    if (finish)
      history::finish_export(here.repository,
                             {input.event_id, "success", "地址导出.xlsx", "/x/地址导出.xlsx", 3000, 3100}, links);
    call += ms_since(start);
    held += LockClock::instance().held_ms;
  }
  if (!lock_clock_installed) state.SkipWithError("no statement trace on new connections");
  state.counters["lock_held_ms"] = held / static_cast<double>(state.iterations());
  state.counters["call_ms"] = call / static_cast<double>(state.iterations());
}

void BM_FreezeAndFinishExport(benchmark::State& state) { freeze_and_finish(state, true, true); }
BENCHMARK(BM_FreezeAndFinishExport)->Arg(10000)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FreezeExport(benchmark::State& state) { freeze_and_finish(state, true, false); }
BENCHMARK(BM_FreezeExport)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FinishExport(benchmark::State& state) { freeze_and_finish(state, false, true); }
BENCHMARK(BM_FinishExport)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);

// 10,000 events of 100 frozen records each, written directly.
struct History {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  History() {
    auto db = repository.connection();
    db.exec("BEGIN");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<9999) "
        "INSERT INTO export_events(event_id,requested_at_ms,units,file_name,outcome,format,scope,created_at_ms) "
        "SELECT printf('ev-%05d',i),1000+i/2,100,printf('导出-%05d.xlsx',i),CASE i%3 WHEN 0 THEN 'success' WHEN 1 "
        "THEN 'failed' ELSE 'cancelled' END,'xlsx','selected',1000+i/2 FROM n");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999999) "
        "INSERT INTO export_items(export_event_id,record_id,order_index,recipient_name,phone,detail_address) "
        "SELECT printf('ev-%05d',i/100),printf('r%07d',i),i%100,'张三',printf('138%08d',i),'文三路1号' FROM n");
    db.exec("COMMIT");
  }
};

History& exports() {
  static History instance;
  return instance;
}

void BM_Anchor_OpenConnection(benchmark::State& state) {
  auto& here = exports();
  for (auto _ : state) benchmark::DoNotOptimize(here.repository.connection());
}
BENCHMARK(BM_Anchor_OpenConnection)->Unit(benchmark::kMillisecond);

void BM_ListExportsPage(benchmark::State& state) {
  auto& here = exports();
  for (auto _ : state) benchmark::DoNotOptimize(history::list_exports(here.repository, {}, state.range(0), 100));
}
BENCHMARK(BM_ListExportsPage)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_ListExportsByOutcome(benchmark::State& state) {
  auto& here = exports();
  history::HistoryFilter filter;
  filter.outcome = "failed";
  filter.min_units = 10;
  for (auto _ : state) benchmark::DoNotOptimize(history::list_exports(here.repository, filter, 1, 100));
}
BENCHMARK(BM_ListExportsByOutcome)->Unit(benchmark::kMillisecond);

void BM_ListExportsByFrozenPhone(benchmark::State& state) {
  auto& here = exports();
  history::HistoryFilter filter;
  filter.query = "13800500000";  // one record of one event in the middle
  for (auto _ : state) benchmark::DoNotOptimize(history::list_exports(here.repository, filter, 1, 100));
}
BENCHMARK(BM_ListExportsByFrozenPhone)->Unit(benchmark::kMillisecond);

}  // namespace
