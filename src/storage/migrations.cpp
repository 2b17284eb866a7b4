#include "storage/migrations.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "storage/schema_steps.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace parcelory::storage::migrations {
namespace {

// ---- SQL steps 1..17 --------------------------------------------------------------------------

struct SqlStep {
  int version;
  const char* message;
  const char* body;
};

const SqlStep kSqlSteps[] = {
    {1, "无法初始化本地历史数据库", step_sql::kStep1},
    {2, "无法升级本地历史数据库", step_sql::kStep2},
    {3, "无法升级本地历史数据库到 v3", step_sql::kStep3},
    {4, "无法升级本地历史数据库到 v4", step_sql::kStep4},
    {5, "无法升级本地历史数据库到 v5", step_sql::kStep5},
    {6, "无法升级本地历史数据库到 v6", step_sql::kStep6},
    {7, "无法升级本地历史数据库到 v7", step_sql::kStep7},
    {8, "无法升级本地历史数据库到 v8", step_sql::kStep8},
    {9, "无法升级本地历史数据库到 v9", step_sql::kStep9},
    {10, "无法升级本地历史数据库到 v10", step_sql::kStep10},
    {11, "无法升级本地历史数据库到 v11", step_sql::kStep11},
    {12, "无法升级本地历史数据库到 v12", step_sql::kStep12},
    {13, "无法升级正式订单快照到 v13", step_sql::kStep13},
    {14, "无法升级工作台会话与批次幂等到 v14", step_sql::kStep14},
    {15, "无法升级库存账务到 v15", step_sql::kStep15},
    {16, "无法升级财务中心与经营驾驶舱到 v16", step_sql::kStep16},
    {17, "无法升级独立客户归属到 v17", step_sql::kStep17},
};

constexpr int kLastSqlStep = 17;

void rollback_if_open(Connection& db) {
  if (db::in_transaction(db)) sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void set_user_version(Connection& db, int version) {
  db.exec("PRAGMA user_version=" + std::to_string(version));
}

std::int64_t read_version_or(Connection& db, const char* message);

// Takes the write lock and reads the version under it. Another connection, in this process or
// another, may have moved the file on since the runner first read it; a step that is already
// behind the file must not run again, nor write its older number over the newer one.
std::int64_t begin_step(Connection& db, const char* message) {
  if (sqlite3_exec(db.getHandle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    rollback_if_open(db);
    throw CommandError(message);
  }
  try {
    return read_version_or(db, "无法读取历史数据库版本");
  } catch (...) {
    rollback_if_open(db);
    throw;
  }
}

// One batch inside one immediate transaction: the step's statements and its version, so a crash
// between them cannot leave a file that holds the step's changes under the old version.
void run_sql_step(Connection& db, const SqlStep& step) {
  if (begin_step(db, step.message) >= step.version) {
    rollback_if_open(db);
    return;
  }
  std::string batch = step.body;
  batch += "PRAGMA user_version=" + std::to_string(step.version) + ";COMMIT;";
  if (sqlite3_exec(db.getHandle(), batch.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    rollback_if_open(db);
    throw CommandError(step.message);
  }
}

// ---- schema facts for the self-checks ---------------------------------------------------------

// Whether SQLite itself resolves the name, looked up in the connection's parsed schema. A null
// column asks for the table alone.
bool resolves(Connection& db, const char* table, const char* column) {
  return sqlite3_table_column_metadata(db.getHandle(), "main", table, column, nullptr, nullptr, nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
}

// Names as SQLite compares them: ASCII letters without regard to case.
std::string folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// What the self-checks see of the file. Columns and tables are looked up in the parsed schema (no
// statement per column); the index names come from one query. Every name resolves as SQLite
// resolves it when a step creates or adds the object, so a check never demands an object that
// the step would not create again.
struct Schema {
  Connection* db = nullptr;
  std::unordered_set<std::string> indexes;  // folded

  bool has_table(const char* name) const { return resolves(*db, name, nullptr); }
  bool has_index(const std::string& name) const { return indexes.count(folded(name)) != 0; }
  bool has_column(const char* table, const char* column) const { return resolves(*db, table, column); }
};

Schema read_schema(Connection& db) {
  Schema schema{&db, {}};
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'index'");
  while (query.executeStep()) schema.indexes.insert(folded(query.getColumn(0).getString()));
  return schema;
}

struct Need {
  enum Kind { Table, Index, Columns } kind;
  const char* table;                        // the table, or the table/index name itself
  std::vector<const char*> columns = {};    // for Columns
};

const std::vector<Need> kV18Needs = {
    {Need::Columns, "export_business_items", {"global_order_id"}},
    {Need::Columns, "team_business_items", {"global_order_id"}},
    {Need::Columns, "export_items", {"courier_name", "tracking_number", "printed_at_ms"}},
    {Need::Columns, "data_center_records", {"courier_name", "tracking_number", "printed_at_ms"}},
    {Need::Index, "idx_export_business_order"},
    {Need::Index, "idx_team_business_order"},
    {Need::Index, "idx_dc_tracking"},
    {Need::Index, "idx_export_business_record_order"},
};

const std::vector<Need> kV19Needs = {
    {Need::Columns, "data_center_records",
     {"waybill_provider", "waybill_cp_code", "waybill_status", "waybill_object_id", "waybill_template_url",
      "waybill_created_at_ms", "waybill_cancelled_at_ms"}},
    {Need::Index, "idx_dc_waybill_status"},
};

const std::vector<Need> kV20Needs = {
    {Need::Columns, "data_center_records",
     {"waybill_provider", "waybill_cp_code", "waybill_status", "waybill_object_id", "waybill_template_url",
      "waybill_created_at_ms", "waybill_cancelled_at_ms", "waybill_print_data"}},
    {Need::Index, "idx_dc_waybill_status"},
    {Need::Index, "idx_dc_waybill_object"},
};

const std::vector<Need> kV21Needs = {
    {Need::Table, "waybill_events"},
    {Need::Columns, "waybill_events",
     {"record_id", "event_type", "status_before", "status_after", "tracking_number", "print_task_id",
      "printer_name", "error_code", "safe_error_message", "created_at_ms", "metadata_json"}},
    {Need::Columns, "data_center_records", {"print_count"}},
    {Need::Index, "idx_waybill_events_record"},
};

const std::vector<Need> kV22Needs = {
    {Need::Table, "shipping_cache_meta"},
    {Need::Table, "shipping_subscriptions_cache"},
    {Need::Table, "shipping_templates_cache"},
    {Need::Columns, "shipping_subscriptions_cache", {"cp_code", "usage_count", "subscription_json", "fetched_at_ms"}},
    {Need::Columns, "shipping_templates_cache", {"cp_code", "standard_waybill_type", "template_url", "fetched_at_ms"}},
};

const std::vector<Need> kV23Needs = {
    {Need::Table, "corvane_print_templates"},
    {Need::Table, "corvane_print_template_items"},
    {Need::Columns, "corvane_print_templates",
     {"name", "template_type", "paper_width_mm", "paper_height_mm", "orientation", "is_default", "enabled",
      "created_at_ms", "updated_at_ms"}},
    {Need::Columns, "corvane_print_template_items",
     {"template_id", "type", "data_field", "x", "y", "width", "height", "font_family", "font_size", "font_weight",
      "font_style", "text_decoration", "align", "vertical_align", "wrap", "auto_fit", "z_index", "config_json"}},
    {Need::Index, "idx_corvane_template_items"},
};

bool satisfied(const Schema& schema, const std::vector<Need>& needs) {
  for (const auto& need : needs) {
    switch (need.kind) {
      case Need::Table:
        if (!schema.has_table(need.table)) return false;
        break;
      case Need::Index:
        if (!schema.has_index(need.table)) return false;
        break;
      case Need::Columns:
        for (const char* column : need.columns)
          if (!schema.has_column(need.table, column)) return false;
        break;
    }
  }
  return true;
}

// ---- code steps 18..23 ------------------------------------------------------------------------

// A failed action inside a code step: its label and the engine's text.
struct StepFailure {
  std::string label;
  std::string detail;
};

// Runs one action of a code step; SQLite's own words become the failure's detail.
template <class Action>
auto labelled(const char* label, Action action) -> decltype(action()) {
  try {
    return action();
  } catch (const SQLite::Exception& e) {
    throw StepFailure{label, e.what()};
  }
}

void run(Connection& db, const char* label, const char* statements) {
  labelled(label, [&] { db.exec(statements); });
}

struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
};

void add_columns(Connection& db, std::initializer_list<AddedColumn> columns) {
  for (const auto& c : columns)
    labelled("补字段失败", [&] { add_column_if_missing(db, c.table, c.column, c.definition); });
}

void body_v18(Connection& db) {
  labelled("初始化历史来源失败", [&] {
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO history_meta(key,value) VALUES ('database_uuid',?1)");
    insert.bind(1, ids::new_uuid_v4());
    insert.exec();
  });
  add_columns(db, {
                      {"export_business_items", "global_order_id", "TEXT NOT NULL DEFAULT ''"},
                      {"team_business_items", "global_order_id", "TEXT NOT NULL DEFAULT ''"},
                      {"export_items", "courier_name", "TEXT NOT NULL DEFAULT ''"},
                      {"export_items", "tracking_number", "TEXT NOT NULL DEFAULT ''"},
                      {"export_items", "printed_at_ms", "INTEGER"},
                      {"data_center_records", "courier_name", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "tracking_number", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "printed_at_ms", "INTEGER"},
                  });
  // An origin names a team and a workstation when both members are present, not null and not
  // empty; a NULL, empty or invalid origin counts as an empty object.
  run(db, "回填导出订单 ID 失败", R"sql(
UPDATE export_business_items
SET global_order_id = CASE
  WHEN COALESCE(record_id, '') <> ''
       AND COALESCE(json_extract(CASE WHEN json_valid(origin_json) THEN origin_json ELSE '{}' END, '$.teamId'), '') <> ''
       AND COALESCE(json_extract(CASE WHEN json_valid(origin_json) THEN origin_json ELSE '{}' END, '$.workstationId'), '') <> ''
    THEN json_array(json_extract(origin_json, '$.teamId'), json_extract(origin_json, '$.workstationId'), record_id)
  WHEN COALESCE(record_id, '') <> ''
    THEN json_array('legacy-export', (SELECT value FROM history_meta WHERE key = 'database_uuid'), record_id)
  ELSE json_array('legacy-export-item', (SELECT value FROM history_meta WHERE key = 'database_uuid'),
                  export_event_id, order_index)
  END
WHERE global_order_id IS NULL OR global_order_id = '';
)sql");
  run(db, "回填团队 legacy 订单 ID 失败", R"sql(
UPDATE team_business_items
SET global_order_id = json_array(COALESCE(team_id, ''), COALESCE(origin_workstation_id, ''),
                                 COALESCE(origin_export_event_id, ''), origin_order_index)
WHERE global_order_id IS NULL OR global_order_id = '';
)sql");
  run(db, "创建索引失败", R"sql(
CREATE INDEX IF NOT EXISTS idx_export_business_order ON export_business_items(global_order_id) WHERE global_order_id <> '';
CREATE INDEX IF NOT EXISTS idx_team_business_order ON team_business_items(global_order_id) WHERE global_order_id <> '';
CREATE INDEX IF NOT EXISTS idx_dc_tracking ON data_center_records(tracking_number);
CREATE INDEX IF NOT EXISTS idx_export_business_record_order
  ON export_business_items(record_id, created_at_ms, export_event_id, order_index) WHERE global_order_id <> '';
)sql");
}

// Steps 19 and 20 share one body; a file recorded at 19 without the print data column or the
// object index receives both in step 20.
void body_waybill_columns(Connection& db) {
  add_columns(db, {
                      {"data_center_records", "waybill_provider", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "waybill_cp_code", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "waybill_status", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "waybill_object_id", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "waybill_template_url", "TEXT NOT NULL DEFAULT ''"},
                      {"data_center_records", "waybill_created_at_ms", "INTEGER"},
                      {"data_center_records", "waybill_cancelled_at_ms", "INTEGER"},
                      {"data_center_records", "waybill_print_data", "TEXT NOT NULL DEFAULT ''"},
                  });
  run(db, "创建索引失败", R"sql(
CREATE INDEX IF NOT EXISTS idx_dc_waybill_status ON data_center_records(waybill_status) WHERE waybill_status <> '';
CREATE INDEX IF NOT EXISTS idx_dc_waybill_object ON data_center_records(waybill_object_id) WHERE waybill_object_id <> '';
)sql");
}

void body_v21(Connection& db) {
  run(db, "创建履约事件表失败", R"sql(
CREATE TABLE IF NOT EXISTS waybill_events (
  id TEXT PRIMARY KEY,
  record_id TEXT NOT NULL,
  global_order_id TEXT NOT NULL DEFAULT '',
  package_id TEXT NOT NULL DEFAULT '',
  event_type TEXT NOT NULL,
  status_before TEXT NOT NULL DEFAULT '',
  status_after TEXT NOT NULL DEFAULT '',
  cp_code TEXT NOT NULL DEFAULT '',
  courier_name TEXT NOT NULL DEFAULT '',
  tracking_number TEXT NOT NULL DEFAULT '',
  waybill_object_id TEXT NOT NULL DEFAULT '',
  template_url TEXT NOT NULL DEFAULT '',
  print_task_id TEXT NOT NULL DEFAULT '',
  printer_name TEXT NOT NULL DEFAULT '',
  upstream_request_id TEXT NOT NULL DEFAULT '',
  error_code TEXT NOT NULL DEFAULT '',
  safe_error_message TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  metadata_json TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_waybill_events_record ON waybill_events(record_id, created_at_ms);
CREATE INDEX IF NOT EXISTS idx_waybill_events_tracking ON waybill_events(tracking_number) WHERE tracking_number <> '';
)sql");
  labelled("补打印次数字段失败", [&] { add_column_if_missing(db, "data_center_records", "print_count", "INTEGER"); });
}

void body_v22(Connection& db) {
  run(db, "创建发货缓存表失败", R"sql(
CREATE TABLE IF NOT EXISTS shipping_cache_meta (
  merchant_context_id TEXT PRIMARY KEY,
  token_fingerprint TEXT NOT NULL DEFAULT '',
  subscription_fetched_at_ms INTEGER,
  template_fetched_at_ms INTEGER,
  schema_version INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS shipping_subscriptions_cache (
  merchant_context_id TEXT NOT NULL,
  cp_code TEXT NOT NULL,
  cp_name TEXT NOT NULL DEFAULT '',
  branch_code TEXT NOT NULL DEFAULT '',
  branch_name TEXT NOT NULL DEFAULT '',
  customer_code TEXT NOT NULL DEFAULT '',
  resource_code TEXT NOT NULL DEFAULT '',
  standard_waybill_type TEXT NOT NULL DEFAULT '',
  usage_count TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  send_address TEXT NOT NULL DEFAULT '',
  subscription_json TEXT NOT NULL DEFAULT '{}',
  fetched_at_ms INTEGER NOT NULL,
  PRIMARY KEY(merchant_context_id, cp_code)
);
CREATE TABLE IF NOT EXISTS shipping_templates_cache (
  merchant_context_id TEXT NOT NULL,
  cp_code TEXT NOT NULL,
  standard_waybill_type TEXT NOT NULL DEFAULT '',
  template_id TEXT NOT NULL DEFAULT '',
  template_name TEXT NOT NULL DEFAULT '',
  template_url TEXT NOT NULL,
  brand_code TEXT NOT NULL DEFAULT '',
  fetched_at_ms INTEGER NOT NULL,
  PRIMARY KEY(merchant_context_id, cp_code, standard_waybill_type, template_url)
);
)sql");
}

void body_v23(Connection& db) {
  run(db, "创建设计器模板表失败", R"sql(
CREATE TABLE IF NOT EXISTS corvane_print_templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  template_type TEXT NOT NULL DEFAULT 'shipping_note',
  paper_width_mm REAL NOT NULL DEFAULT 100,
  paper_height_mm REAL NOT NULL DEFAULT 180,
  orientation TEXT NOT NULL DEFAULT 'portrait',
  is_default INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS corvane_print_template_items (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'field',
  data_field TEXT NOT NULL DEFAULT '',
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 40,
  height REAL NOT NULL DEFAULT 8,
  font_family TEXT NOT NULL DEFAULT '',
  font_size REAL NOT NULL DEFAULT 9,
  font_weight TEXT NOT NULL DEFAULT 'normal',
  font_style TEXT NOT NULL DEFAULT 'normal',
  text_decoration TEXT NOT NULL DEFAULT 'none',
  align TEXT NOT NULL DEFAULT 'left',
  vertical_align TEXT NOT NULL DEFAULT 'middle',
  wrap INTEGER NOT NULL DEFAULT 0,
  auto_fit INTEGER NOT NULL DEFAULT 0,
  z_index INTEGER NOT NULL DEFAULT 0,
  config_json TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_corvane_template_items ON corvane_print_template_items(template_id, z_index);
)sql");
}

struct CodeStep {
  int version;
  void (*body)(Connection&);
  const std::vector<Need>* needs;
};

const CodeStep kCodeSteps[] = {
    {18, body_v18, &kV18Needs},           {19, body_waybill_columns, &kV19Needs},
    {20, body_waybill_columns, &kV20Needs}, {21, body_v21, &kV21Needs},
    {22, body_v22, &kV22Needs},           {23, body_v23, &kV23Needs},
};

const CodeStep& code_step(int version) { return kCodeSteps[version - 18]; }

std::string step_message(int version, std::string_view label, std::string_view detail) {
  std::string text = "无法升级数据库到 v" + std::to_string(version) + "：";
  text.append(label).append("：").append(detail);
  return text;
}

bool recorded_and_complete(Connection& db, const CodeStep& step) {
  if (read_version_or(db, "无法读取历史数据库版本") < step.version) return false;
  return labelled("schema 自检失败", [&] { return satisfied(read_schema(db), *step.needs); });
}

enum class Rerun { Always, UnlessDone };

// The frame of every code step: BEGIN IMMEDIATE, body, self-check, version, COMMIT; any failure
// after BEGIN rolls back, so the file is exactly as before the step. With UnlessDone (the
// runner) a step that the file has already recorded and that is complete under the lock is
// left alone: another connection got there first, and writing this step's number would set the
// file back. A recorded but incomplete step is the self-check re-run and writes its own number.
void run_code_step(Connection& db, const CodeStep& step, Rerun rerun) {
  try {
    db.exec("BEGIN IMMEDIATE");
  } catch (const SQLite::Exception& e) {
    throw CommandError(step_message(step.version, "开始事务失败", e.what()));
  }
  try {
    if (rerun == Rerun::UnlessDone && recorded_and_complete(db, step)) {
      rollback_if_open(db);
      return;
    }
    step.body(db);
    const bool complete = labelled("schema 自检失败", [&] { return satisfied(read_schema(db), *step.needs); });
    if (!complete) throw StepFailure{"schema 自检失败", "必要字段缺失"};
    labelled("记录数据库版本失败", [&] { set_user_version(db, step.version); });
    labelled("提交失败", [&] { db.exec("COMMIT"); });
  } catch (const StepFailure& failure) {
    rollback_if_open(db);
    throw CommandError(step_message(step.version, failure.label, failure.detail));
  } catch (...) {
    rollback_if_open(db);
    throw;
  }
}

// ---- the runner -------------------------------------------------------------------------------

std::mutex& runner_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::int64_t read_version_or(Connection& db, const char* message) {
  try {
    return user_version(db);
  } catch (const SQLite::Exception&) {
    throw CommandError(message);
  }
}

// The first code step to run on a file at version 18..23: the first whose self-check fails, or
// version + 1 when all the file has seen are complete.
int first_code_step_to_run(Connection& db, std::int64_t version) {
  Schema schema;
  try {
    schema = read_schema(db);
  } catch (const SQLite::Exception& e) {
    throw CommandError(step_message(18, "schema 自检失败", e.what()));
  }
  for (int k = 18; k <= version; ++k)
    if (!satisfied(schema, *code_step(k).needs)) return k;
  return static_cast<int>(version) + 1;
}

void run_steps(Connection& db, std::int64_t version, int first_code_step, int target) {
  for (const auto& step : kSqlSteps)
    if (step.version > version && step.version <= target) run_sql_step(db, step);
  for (int k = std::max(first_code_step, 18); k <= target; ++k) run_code_step(db, code_step(k), Rerun::UnlessDone);
}

void ensure_database_uuid(Connection& db) {
  try {
    // Looked up first so that an up-to-date file is opened without taking the write lock.
    SQLite::Statement present(db, "SELECT 1 FROM history_meta WHERE key = 'database_uuid'");
    if (present.executeStep()) return;
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO history_meta(key, value) VALUES ('database_uuid', ?1)");
    insert.bind(1, ids::new_uuid_v4());
    insert.exec();
  } catch (const SQLite::Exception&) {
    throw CommandError("无法初始化本地数据库身份");
  }
}

// Indexes that reads call for, kept apart from the numbered steps: adding one never raises the
// version, so a file stays readable by every build of version 23 (backups move between
// workstations). Each is looked up first, so an up-to-date file opens without the write lock.
struct ReadIndex {
  const char* name;
  const char* create;
};

const ReadIndex kReadIndexes[] = {
    // Covers the order center's summary over every order: the whole table need not be read.
    {"idx_dc_records_summary",
     "CREATE INDEX IF NOT EXISTS idx_dc_records_summary ON data_center_records(warehouse_sku_id, quality_status, "
     "export_status, quantity, customer_id, operator)"},
    // Covers the same summary over a range of saved times, the page's usual filter.
    {"idx_dc_records_saved_summary",
     "CREATE INDEX IF NOT EXISTS idx_dc_records_saved_summary ON data_center_records(saved_at_ms, warehouse_sku_id, "
     "quality_status, export_status, quantity, customer_id, operator)"},
    // The order center's usual order, newest saved first and ties by id: a page is read off the
    // index instead of sorting all orders of a saved batch, or all orders before a deep page.
    {"idx_dc_records_saved_order",
     "CREATE INDEX IF NOT EXISTS idx_dc_records_saved_order ON data_center_records(saved_at_ms DESC, id)"},
    // Covers the keyword search with its summary and its page, in the usual order: an order row
    // carries its record twice as JSON (about 2.6 KB), and a search of every order read them all.
    // The columns are the search's nine, the summary's and the sort keys; keep them in step with
    // the order filter's search (orders/filter.cpp) and the summary (orders/order_list.cpp).
    {"idx_dc_records_search",
     "CREATE INDEX IF NOT EXISTS idx_dc_records_search ON data_center_records(saved_at_ms DESC, id, source_text, "
     "recipient, phone, detail_address, original_spec, sender_customer, customer_code, customer_name, "
     "tracking_number, warehouse_sku_id, quality_status, export_status, quantity, customer_id, operator)"},
    // Covers the statistics' groups by SKU and spec name, over every order or a range of saved times.
    {"idx_dc_records_spec_groups",
     "CREATE INDEX IF NOT EXISTS idx_dc_records_spec_groups ON data_center_records(warehouse_sku_id, "
     "warehouse_spec_snapshot, original_spec, quantity, saved_at_ms)"},
    // The courier codes the orders carry (the filter row's choices) and the courier filter.
    {"idx_dc_waybill_cp_code", "CREATE INDEX IF NOT EXISTS idx_dc_waybill_cp_code ON data_center_records(waybill_cp_code)"},
    // Covers the export history's text search inside each export's frozen records: the names and
    // phones are read from this narrow index instead of the wide record rows.
    {"idx_export_items_contact",
     "CREATE INDEX IF NOT EXISTS idx_export_items_contact ON export_items(export_event_id, order_index, recipient_name, phone)"},
    // Print tasks: each task's events together with their times, for the task order and the
    // events of one task, without reading the rest of the waybill history (the type only makes it
    // cover its own condition). Its condition is the print tasks' own, word for word
    // (shipping/print_tasks.h), or the planner cannot use it.
    {"idx_waybill_events_print_tasks",
     "CREATE INDEX IF NOT EXISTS idx_waybill_events_print_tasks ON waybill_events(print_task_id, created_at_ms, "
     "event_type) WHERE print_task_id<>'' AND event_type IN ('print_submitted','print_pending','print_confirmed','print_failed',"
     "'reprint_submitted','reprint_succeeded','reprint_failed')"},
    // Today's counts of each kind of waybill event: only the day's entries are read.
    {"idx_waybill_events_time_type",
     "CREATE INDEX IF NOT EXISTS idx_waybill_events_time_type ON waybill_events(created_at_ms, event_type)"},
};

void ensure_read_indexes(Connection& db) {
  try {
    SQLite::Statement present(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1");
    for (const auto& index : kReadIndexes) {
      present.reset();
      present.bind(1, index.name);
      if (!present.executeStep()) db.exec(index.create);
    }
  } catch (const SQLite::Exception&) {
    throw CommandError("无法创建本地数据库索引");
  }
}

}  // namespace

std::int64_t user_version(Connection& db) {
  SQLite::Statement query(db, "PRAGMA user_version");
  if (!query.executeStep() || query.getColumn(0).getType() != SQLITE_INTEGER)
    throw SQLite::Exception("no user_version", SQLITE_ERROR);
  return query.getColumn(0).getInt64();
}

void migrate(Connection& db) {
  std::lock_guard lock(runner_mutex());
  const auto version = read_version_or(db, "无法读取历史数据库版本");
  if (version > kCurrentVersion) throw CommandError("本地历史数据库版本高于当前软件支持版本");
  if (version <= kLastSqlStep) {
    run_steps(db, version, 18, kCurrentVersion);
  } else {
    run_steps(db, version, first_code_step_to_run(db, version), kCurrentVersion);
  }
  if (read_version_or(db, "无法复核历史数据库版本") != kCurrentVersion)
    throw CommandError("历史数据库版本推进不一致");
  ensure_database_uuid(db);
  ensure_read_indexes(db);
}

void migrate_to(Connection& db, int target) {
  std::lock_guard lock(runner_mutex());
  const auto version = read_version_or(db, "无法读取历史数据库版本");
  if (version > kCurrentVersion) throw CommandError("本地历史数据库版本高于当前软件支持版本");
  run_steps(db, version, static_cast<int>(std::max<std::int64_t>(version + 1, 18)),
            std::min(target, kCurrentVersion));
}

bool column_exists(Connection& db, std::string_view table, std::string_view column) {
  std::string quoted;
  for (char c : table) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  SQLite::Statement query(db, "PRAGMA table_info('" + quoted + "')");
  while (query.executeStep())
    if (query.getColumn(1).getString() == column) return true;
  return false;
}

namespace {
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}
}  // namespace

void add_column_if_missing(Connection& db, std::string_view table, std::string_view column,
                           std::string_view definition) {
  if (column_exists(db, table, column)) return;
  // A column of the same name in another case is the same column to SQLite, which would refuse
  // to add it again.
  if (resolves(db, std::string(table).c_str(), std::string(column).c_str())) return;
  std::string statement = "ALTER TABLE " + quote_identifier(table) + " ADD COLUMN " + quote_identifier(column) + " ";
  statement.append(definition);
  db.exec(statement);
}

void migrate_v18(Connection& db) { run_code_step(db, code_step(18), Rerun::Always); }
void migrate_v19(Connection& db) { run_code_step(db, code_step(19), Rerun::Always); }
void migrate_v20(Connection& db) { run_code_step(db, code_step(20), Rerun::Always); }
void migrate_v21(Connection& db) { run_code_step(db, code_step(21), Rerun::Always); }
void migrate_v22(Connection& db) { run_code_step(db, code_step(22), Rerun::Always); }
void migrate_v23(Connection& db) { run_code_step(db, code_step(23), Rerun::Always); }

bool v18_schema_complete(Connection& db) { return satisfied(read_schema(db), kV18Needs); }
bool v19_schema_complete(Connection& db) { return satisfied(read_schema(db), kV19Needs); }
bool v20_schema_complete(Connection& db) { return satisfied(read_schema(db), kV20Needs); }
bool v21_schema_complete(Connection& db) { return satisfied(read_schema(db), kV21Needs); }
bool v22_schema_complete(Connection& db) { return satisfied(read_schema(db), kV22Needs); }
bool v23_schema_complete(Connection& db) { return satisfied(read_schema(db), kV23Needs); }

}  // namespace parcelory::storage::migrations
