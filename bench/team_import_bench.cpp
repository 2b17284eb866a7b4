// Importing a team data package of 100,000 items, the most one may hold.
//
// A pretty-printed file of 100,000 items does not fit into the 64 MiB a package may hold (the
// keys and their indentation alone take about 680 bytes per item), nor does a compact one with
// ids of UUID length, so the package here is compact JSON text, as team_data_import may be given
// it, with a short team id and workstation id.
//
// New: every item goes into a database that knows none of them. Duplicates: the same package
// again, every item found known. Aim: under 10 s for each. Both read and check the package first;
// the anchor is that read alone (parse, decode, validation) of the same bytes.
//
// Each item is tested for being known by its id and then by its origin (the same item received
// under another id). Without storage's index of received items by origin, that second test read
// every item received from the workstation so far, once per new item.
//
//   make bench && build/bench/team_import_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only

#include "common/clock.h"
#include "common/ids.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"
#include "team/data_import.h"
#include "team/data_package.h"
#include "team/identity.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace team_exchange = parcelory::team_exchange;

constexpr int kItems = 100'000;

std::string package_bytes(const std::string& team_id) {
  team_exchange::Manifest manifest{"velto-data", 2,      "p-bench",    team_id,      1700000000000,
                                   "w2",         "仓库", std::nullopt, std::nullopt, "known-summary",
                                   kItems};
  parcelory::json::OrderedJson items = parcelory::json::OrderedJson::array();
  for (int i = 0; i < kItems; ++i) {
    team_exchange::BusinessItem item;
    item.origin_team_id = team_id;
    item.origin_workstation_id = "w2";
    item.origin_workstation_name = "仓库";
    item.origin_operator_id = "op-1";
    item.origin_operator_employee_no = "E1";
    item.origin_operator_name = "王五";
    item.origin_export_event_id = "e-" + std::to_string(i / 500);
    item.origin_order_index = i % 500;
    item.global_item_id = team_exchange::item_id(team_id, item.origin_workstation_id, item.origin_export_event_id,
                                                 item.origin_order_index);
    item.origin_created_at_ms = 1700000000000 + i;
    item.customer_id = "c" + std::to_string(i % 10);
    item.sender_id = "s1";
    item.sender_name = "李四";
    item.sku_id = "sku-" + std::to_string(i % 100);
    item.sku_code = "A" + std::to_string(i % 100);
    item.product_short_name = "苹果";
    item.spec_name = "5斤";
    item.quantity = 2;
    item.cost_price_cents = 1500;
    item.retail_price_cents = 3990;
    item.match_status = "matched";
    items.push_back(team_exchange::to_json(item));
  }
  parcelory::json::OrderedJson top;
  top["manifest"] = team_exchange::to_json(manifest);
  top["items"] = std::move(items);
  return top.dump();
}

struct Station {
  parcelory::testing::TempDir dir;
  team_exchange::Workstation here{storage::HistoryRepository(dir.path() / "parcelory" / "history.db"),
                                  [] { return std::string("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"); }};
  std::string bytes;

  Station() {
    auto db = here.database.connection();
    team_exchange::put_setting(db, "team", team_exchange::encode_team({"t1", "团队", {}}));
    bytes = package_bytes("t1");
  }

  benchmark::Counter import() {
    const auto result = team_exchange::import_bytes(here, parcelory::system_clock(), parcelory::random_ids(), bytes,
                                                    "bench.velto-data");
    return benchmark::Counter(result["newItemCount"].get<double>());
  }
};

void BM_Anchor_ReadPackage(benchmark::State& state) {
  Station station;
  for (auto _ : state) benchmark::DoNotOptimize(team_exchange::read_package(station.bytes));
  state.counters["MiB"] = static_cast<double>(station.bytes.size()) / (1 << 20);
}
BENCHMARK(BM_Anchor_ReadPackage)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ImportNewItems(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto station = std::make_unique<Station>();
    state.ResumeTiming();
    state.counters["new"] = station->import();
    state.PauseTiming();
    station.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportNewItems)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ImportDuplicates(benchmark::State& state) {
  Station station;
  station.import();
  for (auto _ : state) state.counters["new"] = station.import();
}
BENCHMARK(BM_ImportDuplicates)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
