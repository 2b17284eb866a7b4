// Saving a full workbench of 5,000 records to the order center in the deduction mode
// "data_center": one transaction with the batch, 5,000 orders, their SKU snapshots and 5,000
// stock bindings with their ledger rows, and the workspace clearing. Aim: under 1 s. The anchor
// saves the same 5,000 records as the workspace, the write the workbench makes anyway.
//
//   make bench && build/bench/save_batch_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only

#include "common/ids.h"
#include "orders/save_batch.h"
#include "storage/db.h"
#include "workbench/workspace.h"
#include "support/temp_dir.h"
#include "warehouse/stock.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace storage = parcelory::storage;
namespace data_center = parcelory::data_center;

constexpr int kRecords = 5000;
constexpr int kSkus = 100;

std::vector<storage::record::RecordSnapshot> workbench() {
  std::vector<storage::record::RecordSnapshot> records;
  for (int i = 0; i < kRecords; ++i) {
    storage::record::RecordSnapshot r;
    r.id = parcelory::ids::new_uuid_v4();
    r.batch_id = "import-1";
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
    r.customer_id = "c1";
    r.sender_name = "李四";
    records.push_back(std::move(r));
  }
  return records;
}

struct Shop {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  std::vector<storage::record::RecordSnapshot> records = workbench();

  Shop() {
    auto db = repository.connection();
    SQLite::Statement sku(db,
                          "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,"
                          "created_at_ms,updated_at_ms) VALUES(?1,?1,'苹果','5斤装',1000000000000,1,1)");
    for (int i = 0; i < kSkus; ++i) {
      sku.bind(1, "sku-" + std::to_string(i));
      sku.exec();
      sku.reset();
    }
    parcelory::warehouse::set_settings(repository, {"data_center"}, 1);
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

void build_shop(const benchmark::State&) { shop(); }

void BM_Anchor_WorkspaceSave5000(benchmark::State& state) {
  parcelory::workbench::WorkspaceInput input;
  input.records = shop().records;
  input.mode = "rule";
  input.session_id = "session";
  for (auto _ : state) parcelory::workbench::save_workspace(shop().repository, input);
}
BENCHMARK(BM_Anchor_WorkspaceSave5000)->Setup(build_shop)->Unit(benchmark::kMillisecond);

void BM_SaveBatch5000DataCenterMode(benchmark::State& state) {
  data_center::DataCenterSaveInput input;
  input.records = shop().records;
  input.origin = {{"teamId", "t"}, {"workstationId", "w"}, {"operatorId", ""}};
  input.saved_at_ms = 1000;
  for (auto _ : state) {
    // No session: every save makes a batch of its own.
    benchmark::DoNotOptimize(data_center::save_batch(shop().repository, input, parcelory::random_ids()));
  }
}
BENCHMARK(BM_SaveBatch5000DataCenterMode)->Setup(build_shop)->Unit(benchmark::kMillisecond);

}  // namespace
