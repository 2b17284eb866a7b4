// One refresh of the overview dashboard: its 20 widget queries (twelve stat cards, two daily
// trends, top-10 bars, shares and the detail table) as one batch on one connection, over the last
// 30 days of a busy shop: 200,000 business lines in 2,000 exports, each line with its frozen order.
// The aim is under 1 s for the batch, and within 20 % of the anchor: the statements the engine
// runs (the totals of each widget, and the grouped rows of the eight with dimensions) prepared,
// bound and stepped straight on the connection, every column read, no JSON built. A second anchor
// runs the grouped statement of the stat cards too, as a batch that scanned each card twice would.
//
//   make bench && build/bench/finance_query_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "finance/query.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace finance = parcelory::finance;
namespace storage = parcelory::storage;
using parcelory::json::Json;

constexpr int kExports = 2000;
// The event insert in the constructor writes its units as a literal 100, so that literal has to
// change together with this constant for the two to agree.
constexpr int kLinesPerExport = 100;
// The 64-bit type matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kDay = 86'400'000;
// A fixed start instead of the current time gives every run the same rows and the same date
// window.
constexpr std::int64_t kFrom = 1'780'000'000'000;
constexpr std::int64_t kTo = kFrom + 30 * kDay;

// Builds the database in its constructor from index arithmetic alone, without randomness, so the
// figures of separate runs compare. `dir` is declared before `repository` and is therefore
// destroyed after it, which keeps the directory in place for as long as the repository lives.
struct ShopDatabase {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  ShopDatabase() {
    auto db = repository.connection();
    // One transaction covers all 402,000 inserts (2,000 events, 200,000 lines and 200,000 orders).
    // Without it SQLite would commit after each row, and the setup would take far longer.
    storage::Transaction tx(db, storage::Transaction::Immediate);
    // ?2 fills the requested, saved and created times alike, so one bind sets all three.
    SQLite::Statement event(db,
                            "INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,units,file_name,outcome,"
                            "format,scope,created_at_ms) VALUES(?1,?2,?2,100,?3,'success','xlsx','all',?2)");
    // ?3 is used twice: the record id serves as the global order id too, and it is unique because
    // it joins the event id and the line's index.
    SQLite::Statement line(db,
                           "INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_name,"
                           "sku_code,product_short_name,spec_name,quantity,cost_price_cents,agent_price_cents,"
                           "retail_price_cents,match_status,created_at_ms,customer_id,customer_code,customer_name,"
                           "global_order_id) VALUES(?1,?2,?3,'张三',?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?3)");
    // Each order row repeats the event id, record id and index of its business line, so the two
    // tables pair up one to one.
    SQLite::Statement order(db,
                            "INSERT INTO export_items(export_event_id,record_id,order_index,recipient_name,phone,"
                            "province,city,district,detail_address,spec_name,quantity,sender_name,sender_phone) "
                            "VALUES(?1,?2,?3,'李四','13800000000',?4,?5,'西湖区','文三路100号',?6,'2','张三',"
                            "'13900000000')");
    const char* provinces[] = {"浙江省", "江苏省", "广东省", "四川省", "山东省", "湖北省", "福建省", "河南省"};
    const char* statuses[] = {"matched", "matched", "matched", "matched", "ambiguous", "missing", "unmatched"};
    for (int e = 0; e < kExports; ++e) {
      const auto id = "ev-" + std::to_string(e);
      // Spreads the exports evenly: 2,592,000,000 ms / 2,000 is one every 1,296,000 ms. The last
      // (e = 1999) falls that much before kTo, so every row lies inside the queried window.
      // Multiplying before dividing keeps the steps exact.
      const auto at = kFrom + e * (kTo - kFrom) / kExports;
      event.bind(1, id);
      event.bind(2, at);
      event.bind(3, "导出-" + std::to_string(e) + ".xlsx");
      event.exec();
      event.reset();
      for (int i = 0; i < kLinesPerExport; ++i) {
        // The running line number, 0 to 199,999, from which the varied columns derive. For n =
        // 1234 (e = 12, i = 34): SKU 34, customer 176 % 40 = 16, quantity 3, cost 334, agent price
        // 1234, retail price 2024, status "matched".
        const int n = e * kLinesPerExport + i;
        const auto record = id + "-" + std::to_string(i);
        const int sku = n % 300;
        // Seven neighbouring lines share a customer, and the customers start over after 280 lines.
        // As the status follows n % 7, each such run goes through the whole status list once.
        const int customer = (n / 7) % 40;
        line.bind(1, id);
        line.bind(2, i);
        line.bind(3, record);
        line.bind(4, "SKU-" + std::to_string(sku));
        line.bind(5, "货品" + std::to_string(sku % 60));
        line.bind(6, "规格" + std::to_string(sku % 5));
        line.bind(7, 1 + n % 4);
        // Binding without a value stores NULL, so some lines lack a price. The call is needed
        // because a reset keeps the old bindings: leaving it out would carry over the previous
        // line's price. The divisors 11, 13 and 17 share no factor, so the gaps occur alone and
        // together; n = 143 lacks cost and agent price, n = 0 all three.
        if (n % 11 == 0) line.bind(8);
        else line.bind(8, 300 + sku);
        if (n % 13 == 0) line.bind(9);
        else line.bind(9, 1200 + sku);
        if (n % 17 == 0) line.bind(10);
        else line.bind(10, 1990 + sku);
        line.bind(11, statuses[n % 7]);
        line.bind(12, at);
        line.bind(13, "customer-" + std::to_string(customer));
        line.bind(14, "C" + std::to_string(customer));
        line.bind(15, "代理" + std::to_string(customer));
        line.exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next round's binds.
        line.reset();
        order.bind(1, id);
        order.bind(2, record);
        order.bind(3, i);
        order.bind(4, provinces[n % 8]);
        order.bind(5, std::string(provinces[n % 8]) + "某市");
        order.bind(6, "规格" + std::to_string(sku % 5));
        order.exec();
        order.reset();
      }
    }
    tx.commit();
    // Runs once the tables are full, so that the planner's statistics describe the real row
    // counts. They are stored in the database, where the connections opened later by the
    // benchmarks find them.
    db.exec("ANALYZE");
  }
};

ShopDatabase& shop() {
  // Built on the first call and then shared by all three benchmarks and their repetitions, which
  // only read it.
  static const auto database = std::make_unique<ShopDatabase>();
  return *database;
}

// Registered as the Setup of each benchmark, which the library calls outside the timed part.
// Otherwise the first timed iteration would include filling the database. Later calls find it
// built and cost next to nothing.
void build_shop(const benchmark::State&) { shop(); }

// The overview dashboard's widgets as its spec builder sends them for "last 30 days".
std::vector<finance::FinanceQuerySpec> overview_specs() {
  const auto card = [](const char* metric) {
    return Json{{"source", "business"}, {"metrics", {metric}}, {"timeGrain", "none"}, {"limit", 1}};
  };
  // Sorts by the same metric it shows, largest first, so the limit keeps the top entries. With 40
  // customers a limit of 10 or 8 cuts the list, while the 8 provinces fit under theirs.
  const auto ranked = [](const char* dimension, const char* metric, int limit) {
    return Json{{"source", "business"}, {"dimensions", {dimension}},
                {"metrics", {metric}},  {"timeGrain", "none"},
                {"limit", limit},       {"sort", {{"field", metric}, {"direction", "desc"}}}};
  };
  std::vector<Json> specs = {
      card("agent_revenue"),
      card("cost_amount"),
      card("agent_gross_profit"),
      card("agent_margin"),
      card("quantity"),
      card("customer_count"),
      card("batch_count"),
      card("missing_price_rows"),
      card("agent_profit_computable_rows"),
      card("agent_profit_coverage_rate"),
      card("match_rate"),
      card("retail_revenue"),
      {{"source", "business"}, {"metrics", {"agent_revenue", "cost_amount"}}, {"timeGrain", "day"}},
      {{"source", "business"}, {"metrics", {"agent_gross_profit"}}, {"timeGrain", "day"}},
      ranked("customer_id", "agent_revenue", 10),
      ranked("product", "quantity", 10),
      ranked("customer_id", "agent_revenue", 8),
      ranked("product", "agent_revenue", 8),
      ranked("province", "agent_revenue", 10),
      {{"source", "business"},
       {"dimensions", {"export_batch", "customer_id", "product", "spec"}},
       {"metrics", {"row_count", "quantity", "agent_revenue", "cost_amount"}},
       {"limit", 200},
       {"sort", {{"field", "row_count"}, {"direction", "desc"}}}},
  };
  std::vector<finance::FinanceQuerySpec> out;
  for (auto& spec : specs) {
    // The loop takes each spec by reference and adds the window here, so all 20 share the same 30
    // days.
    spec["dateFromMs"] = kFrom;
    spec["dateToMs"] = kTo;
    out.push_back(parcelory::json::decode<finance::FinanceQuerySpec>(spec));
  }
  return out;
}

// Steps a statement to its end, reading every column as SQLite holds it.
std::size_t step_all(SQLite::Statement& statement) {
  std::size_t values = 0;
  while (statement.executeStep()) {
    const int columns = statement.getColumnCount();
    for (int c = 0; c < columns; ++c) {
      const auto cell = statement.getColumn(c);
      // Reads each value by its storage class, so SQLite has no conversion to do. NULLs fall to
      // the default branch: nothing is fetched, but they still count as values.
      switch (cell.getType()) {
        case SQLITE_INTEGER:
          benchmark::DoNotOptimize(cell.getInt64());
          break;
        case SQLITE_FLOAT:
          benchmark::DoNotOptimize(cell.getDouble());
          break;
        case SQLITE_TEXT:
          benchmark::DoNotOptimize(cell.getText());
          break;
        default:
          break;
      }
      ++values;
    }
  }
  return values;
}

// Runs each plan's totals statement, and its grouped statement where `grouped` says so.
void run_statements(benchmark::State& state, bool (*grouped)(const finance::QueryPlan&)) {
  // Planning happens before the timed loop, so the anchors measure only opening the connection and
  // preparing, binding and stepping the statements.
  std::vector<finance::QueryPlan> plans;
  for (const auto& spec : overview_specs()) plans.push_back(finance::plan_query(spec));
  std::size_t statements = 0;
  for (auto _ : state) {
    auto db = shop().repository.connection();
    std::size_t values = 0;
    // Cleared in each iteration, so the counter reports the statements of one batch, not the sum
    // over all iterations.
    statements = 0;
    for (const auto& plan : plans) {
      for (const auto* sql : {&plan.totals_sql, &plan.grouped_sql}) {
        // Comparing addresses tells which of the plan's two texts is at hand, even if the texts
        // were equal. The totals statement is never skipped.
        if (sql == &plan.grouped_sql && !grouped(plan)) continue;
        SQLite::Statement statement(db, *sql);
        // Both statements of a plan take the same parameter list.
        finance::bind_parameters(statement, plan.parameters);
        values += step_all(statement);
        ++statements;
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.counters["statements"] = static_cast<double>(statements);
}

void BM_Anchor_TheSameStatementsStraightOnTheConnection(benchmark::State& state) {
  run_statements(state, [](const finance::QueryPlan& plan) { return !plan.dimensions.empty(); });
}
BENCHMARK(BM_Anchor_TheSameStatementsStraightOnTheConnection)->Setup(build_shop)->Unit(benchmark::kMillisecond);

void BM_Anchor_EveryStatementOfEveryPlan(benchmark::State& state) {
  // Two statements for each of the 20 plans, 40 in all.
  run_statements(state, [](const finance::QueryPlan&) { return true; });
}
BENCHMARK(BM_Anchor_EveryStatementOfEveryPlan)->Setup(build_shop)->Unit(benchmark::kMillisecond);

void BM_OverviewDashboardBatch(benchmark::State& state) {
  const auto specs = overview_specs();
  std::size_t rows = 0;
  for (auto _ : state) {
    // Opened inside the timed loop, as in the anchors, so both sides carry the cost of a new
    // connection.
    auto db = shop().repository.connection();
    auto entries = Json::array();
    // Each result is wrapped with an "ok" flag, so building the whole batch's JSON is part of the
    // measured time.
    for (const auto& spec : specs) entries.push_back({{"ok", true}, {"result", finance::query_connection(db, spec)}});
    // Starts again in each iteration, so the counter holds the rows of one batch, summed over its
    // 20 results.
    rows = 0;
    for (const auto& entry : entries) rows += entry["result"]["rowCount"].get<std::size_t>();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OverviewDashboardBatch)->Setup(build_shop)->Unit(benchmark::kMillisecond);

}  // namespace
