// Every order of the order center read as one answer (`data_center_all_records`), over 50,000
// formal orders of about 3.5 KB each, through the reply that hands it to the page. Beside it, in the
// same run: its anchor, the bare statement (same text, every row stepped, nothing read), and the
// answer built as a tree of values and written out, as it was before.
// Counters: the answer's size and the peak memory the read adds (the process's high-water mark,
// reset before each round), and their ratio. Aim: the peak under twice the answer's size. Run each
// case alone, since memory one case leaves behind can hide part of the next one's peak:
//
//   make bench && build/bench/all_records_bench --benchmark_filter=BM_AllRecords
//
// Measured on 2026-12-18 (debug build, 8 cores shared with other builds, load average 40-54), each
// case in a process of its own (--benchmark_filter): an answer of 72.6 MB in 2.5 s with a peak of
// 77 MB (1.06x the answer); as a tree of values before, 9.6 s and 478 MB (6.6x); the bare
// statement 0.54 s.

#include "app/command_handler.h"
#include "orders/filter.h"
#include "orders/formal_order.h"
#include "orders/order_list.h"
#include "orders/read_query.h"
#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include <malloc.h>

namespace {

namespace storage = parcelory::storage;
namespace data_center = parcelory::data_center;

constexpr std::int64_t kOrders = 50'000;

void generate(storage::Connection& db) {
  db.exec("BEGIN");
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<99) "
      "INSERT INTO data_center_batches(id,saved_at_ms,operator,origin_json) "
      "SELECT printf('dc-%08d',i),1700000000000+i*60000,'op-'||(i%5),'{\"operatorName\":\"员工\"}' FROM n");
  // A pasted chat of about 2 KB as each order's source text, as a whole paste is kept per order.
  SQLite::Statement insert(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<?1-1) "
      "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,recognition_time_ms,operator,"
      "source_text,recipient,phone,province,city,district,detail_address,original_spec,warehouse_sku_id,quantity,"
      "quality_status,export_status,record_json,origin_json,sender_id,customer_id,customer_code,customer_name) "
      "SELECT printf('%08x-0000-4000-8000-%012d',i,i),printf('dc-%08d',i%100),1700000000000+(i%100)*60000,"
      "1700000000000+i,1700000000000,'op-'||(i%5),"
      "replace(printf('%.30c','x'),'x','张三 13800138000 浙江省杭州市西湖区文三路'||i||'号 2箱;'),"
      "'张三'||i,'13800138000','浙江省','杭州市','西湖区','文三路'||i||'号','5斤装','',"
      "'2','normal','not_exported',"
      "json_object('id',printf('%08x',i),'recipientName','张三'||i,'phone','13800138000','province','浙江省',"
      "'city','杭州市','district','西湖区','detailAddress','文三路'||i||'号','specName','5斤装','quantity','2',"
      "'remark',replace(printf('%.40c','x'),'x','备注'),'senderName','李四','qualityStatus','normal',"
      "'qualityIssues',json_array()),"
      "'{\"teamId\":\"t\",\"workstationId\":\"w\",\"operatorName\":\"员工\"}','s1','c'||(i%20),'A'||(i%20),"
      "'客户'||(i%20) FROM n");
  insert.bind(1, kOrders);
  insert.exec();
  db.exec("COMMIT");
}

struct Shop {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  Shop() {
    auto db = repository.connection();
    generate(db);
  }
};

Shop& shop() {
  static Shop shop;
  return shop;
}

std::int64_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
  return 0;
}

// The high-water mark of resident memory starts again from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Hands the answer on as the page's reply does, and keeps its size.
class SizeReply : public parcelory::app::AnswerTextReply {
 public:
  std::size_t size = 0;

 protected:
  void send(std::string answer) override { size = answer.size(); }
};

template <class Read>
void measure(benchmark::State& state, Read read) {
  auto db = shop().repository.connection();
  double answer = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Free memory the process still holds would hide what the read takes.
    malloc_trim(0);
    reset_peak();
    const auto before = status_kib("VmRSS:");
    state.ResumeTiming();
    const auto size = read(db);
    state.PauseTiming();
    answer = static_cast<double>(size);
    peak = static_cast<double>(status_kib("VmHWM:") - before) * 1024;
    state.ResumeTiming();
  }
  state.counters["answer_MB"] = answer / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_answer"] = answer > 0 ? peak / answer : 0;
}

void BM_AllRecords(benchmark::State& state) {
  measure(state, [](storage::Connection& db) {
    SizeReply reply;
    reply.resolve_text(data_center::all(db, {}));
    return reply.size;
  });
}

void BM_Before_AllRecordsAsValues(benchmark::State& state) {
  measure(state, [](storage::Connection& db) {
    data_center::ReadQuery rows(db,
                                "SELECT " + data_center::formal_order_columns() +
                                    " FROM data_center_records r WHERE 1=1 ORDER BY r.saved_at_ms,r.id",
                                "查询正式订单");
    SizeReply reply;
    reply.resolve(rows.formal_orders());
    return reply.size;
  });
}

void BM_Anchor_AllRecordsStatement(benchmark::State& state) {
  measure(state, [](storage::Connection& db) {
    SQLite::Statement statement(db, "SELECT " + data_center::formal_order_columns() +
                                        " FROM data_center_records r WHERE 1=1 ORDER BY r.saved_at_ms,r.id");
    while (statement.executeStep()) benchmark::DoNotOptimize(statement.getColumn(0).getType());
    return std::size_t{0};  // no answer
  });
}

}  // namespace

BENCHMARK(BM_AllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Before_AllRecordsAsValues)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Anchor_AllRecordsStatement)->Unit(benchmark::kMillisecond)->Iterations(3);
