// The template list at the most a designer can hold: 200 templates of 400 elements each. The aim
// is under 300 ms for the whole answer: a fresh connection and the list's JSON text as the
// command hands it over. The anchor opens a connection and steps through the same
// rows of both tables without making a value of them: what any listing of them pays.
//
//   make bench && build/bench/print_templates_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "shipping/print_templates.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace print_templates = parcelory::print_templates;

constexpr int kTemplates = 200;
constexpr int kItemsPerTemplate = 400;

struct TemplateDatabase {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  TemplateDatabase() {
    auto db = repository.connection();
    storage::Transaction tx(db, storage::Transaction::Immediate);
    SQLite::Statement row(db,
                          "INSERT INTO corvane_print_templates(id,name,template_type,is_default,created_at_ms,"
                          "updated_at_ms) VALUES(?1,?2,'shipping_note',?3,?4,?4)");
    SQLite::Statement item(db,
                           "INSERT INTO corvane_print_template_items(id,template_id,type,data_field,x,y,width,height,"
                           "font_size,font_weight,z_index,config_json) VALUES(?1,?2,?3,'recipient_name',?4,?5,40,8,"
                           "10.5,'bold',?6,?7)");
    for (int t = 0; t < kTemplates; ++t) {
      const auto id = "ctpl-" + std::to_string(t);
      row.bind(1, id);
      row.bind(2, "发货单模板 " + std::to_string(t));
      row.bind(3, t == 0 ? 1 : 0);
      row.bind(4, 1'780'000'000'000 + t);
      row.exec();
      row.reset();
      for (int i = 0; i < kItemsPerTemplate; ++i) {
        item.bind(1, id + "-citem-" + std::to_string(i));
        item.bind(2, id);
        item.bind(3, i % 4 == 0 ? "text" : "field");
        item.bind(4, 0.5 * i);
        item.bind(5, 12.25 + i);
        item.bind(6, i);
        item.bind(7, i % 4 == 0 ? R"({"text":"收件人：","color":"#333333","letterSpacing":0.2})" : "{}");
        item.exec();
        item.reset();
      }
    }
    tx.commit();
  }
};

TemplateDatabase& templates() {
  static const auto database = std::make_unique<TemplateDatabase>();
  return *database;
}

void build_templates(const benchmark::State&) { templates(); }

void BM_Anchor_StepThroughTheRows(benchmark::State& state) {
  for (auto _ : state) {
    auto db = templates().repository.connection();
    SQLite::Statement rows(db, "SELECT id FROM corvane_print_templates ORDER BY is_default DESC, updated_at_ms DESC");
    SQLite::Statement items(db,
                            "SELECT id,config_json FROM corvane_print_template_items WHERE template_id=?1 "
                            "ORDER BY z_index, rowid");
    int count = 0;
    while (rows.executeStep()) {
      items.reset();
      items.bind(1, rows.getColumn(0).getString());
      while (items.executeStep()) ++count;
    }
    if (count != kTemplates * kItemsPerTemplate) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_Anchor_StepThroughTheRows)->Setup(build_templates)->Unit(benchmark::kMillisecond);

void BM_Anchor_FillATextOfTheListsSize(benchmark::State& state) {
  auto db = templates().repository.connection();
  const auto size = print_templates::list_text(db).size();
  for (auto _ : state) {
    std::string text(size, ' ');
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_Anchor_FillATextOfTheListsSize)->Setup(build_templates)->Unit(benchmark::kMillisecond);

void BM_PrintTemplatesList(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto db = templates().repository.connection();
    const auto text = print_templates::list_text(db);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintTemplatesList)->Setup(build_templates)->Unit(benchmark::kMillisecond);

}  // namespace
