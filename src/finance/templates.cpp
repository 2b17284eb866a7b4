/*
 * Writes dashboards and their widgets into SQLite from JSON templates. The three entry points
 * share insert_widgets for the widget rows, and the two that add dashboards also share one INSERT
 * column list. Each opens its own connection and commits a dashboard together with its widgets.
 * Initialising and restoring then read the dashboard list back on that connection, while resetting
 * returns nothing.
 */
#include "finance/templates.h"

#include "common/command_error.h"
#include "finance/dashboards.h"
#include "storage/sql.h"

#include <SQLiteCpp/Statement.h>

namespace parcelory::finance {
namespace {

using storage::Transaction;
using storage::sql::Query;

// Stops after the column list, so each caller appends a VALUES clause in exactly this column
// order.
constexpr const char* kInsertDashboard =
    "INSERT INTO finance_dashboards(id,name,is_default,sort_order,global_filters_json,theme_json,created_at_ms,"
    "updated_at_ms) ";

// The pointer leads into the given JSON and is valid only while that lives unchanged. An empty
// string still gives a non-null pointer, so callers that need text must test for it.
const std::string* string_member(const json::Json& value, const char* key) {
  const auto* found = member(value, key);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Opens no transaction and removes nothing: callers supply the transaction, and reset_dashboard
// deletes the old widgets first.
void insert_widgets(storage::Connection& db, IdSource& ids, const std::string& dashboard_id,
                    const json::Json& template_value, std::int64_t now) {
  const auto* widgets = member(template_value, "widgets");
  if (!widgets || !widgets->is_array()) return;
  for (std::size_t i = 0; i < widgets->size(); ++i)
    insert_widget(db, ids, dashboard_id, (*widgets)[i], static_cast<std::int64_t>(i), now);
}

std::int64_t dashboard_count(storage::Connection& db) {
  Query count(db, "SELECT COUNT(*) FROM finance_dashboards", "无法读取仪表盘列表");
  // COUNT(*) gives one row even for an empty table, so the result of the step needs no check.
  count.step();
  return count.row().integer(0);
}

// Whether a dashboard of exactly this name exists; an unreadable count says no.
bool name_taken(storage::Connection& db, const std::string& name) {
  try {
    SQLite::Statement count(db, "SELECT COUNT(*) FROM finance_dashboards WHERE name=?1");
    count.bind(1, name);
    return count.executeStep() && count.getColumn(0).isInteger() && count.getColumn(0).getInt64() > 0;
  } catch (const SQLite::Exception&) {
    return false;
  }
}

}  // namespace

json::Json initialize_templates(const storage::HistoryRepository& repository, IdSource& ids,
                                const std::vector<json::Json>& templates) {
  if (templates.empty()) return {{"created", false}, {"dashboards", json::Json::array()}};
  auto db = repository.connection();
  if (dashboard_count(db) > 0) return {{"created", false}, {"dashboards", list_dashboards_connection(db)}};
  {
    Transaction tx(db, Transaction::Deferred, "无法开始仪表盘初始化事务");
    const auto now = now_ms(repository);
    for (std::size_t i = 0; i < templates.size(); ++i) {
      const auto& item = templates[i];
      const auto* id = string_member(item, "id");
      if (!id || id->empty()) continue;
      const auto* name = string_member(item, "name");
      // ?7 stands twice, so creation and update time start equal. The sort order is the input
      // index: if the second of three templates has no id, the others are stored at 0 and 2.
      Query(db, std::string(kInsertDashboard) + "VALUES(?1,?2,?3,?4,?5,?6,?7,?7)", "无法写入内置仪表盘")
          .bind(1, *id)
          .bind(2, name ? *name : std::string("仪表盘"))
          .bind(3, i == 0 ? 1 : 0)
          .bind(4, static_cast<std::int64_t>(i))
          .bind(5, json_string(member(item, "globalFilters")))
          .bind(6, json_string(member(item, "theme")))
          .bind(7, now)
          .run();
      insert_widgets(db, ids, *id, item, now);
    }
    tx.commit("无法提交仪表盘初始化");
  }
  return {{"created", true}, {"dashboards", list_dashboards_connection(db)}};
}

json::Json restore_templates(const storage::HistoryRepository& repository, IdSource& ids,
                             const std::vector<json::Json>& templates) {
  auto db = repository.connection();
  const auto now = now_ms(repository);
  std::int64_t added = 0;
  for (const auto& item : templates) {
    const auto* name = string_member(item, "name");
    // Looked up after the previous template's commit, so of two templates with the same name the
    // second finds it taken and is skipped.
    if (!name || name_taken(db, *name)) continue;
    Transaction tx(db, Transaction::Deferred, "无法开始恢复模板事务");
    // The template's own id may still belong to a dashboard that was since renamed, so the
    // restored one gets a new id.
    const auto id = ids.new_id();
    Query(db, std::string(kInsertDashboard) + "VALUES(?1,?2,0,?3,?4,?5,?6,?6)", "无法恢复内置模板")
        .bind(1, id)
        .bind(2, *name)
        .bind(3, next_sort_order(db))
        .bind(4, json_string(member(item, "globalFilters")))
        .bind(5, json_string(member(item, "theme")))
        .bind(6, now)
        .run();
    insert_widgets(db, ids, id, item, now);
    tx.commit("无法恢复内置模板");
    ++added;
  }
  return {{"created", added}, {"dashboards", list_dashboards_connection(db)}};
}

void reset_dashboard(const storage::HistoryRepository& repository, IdSource& ids, const std::string& dashboard_id,
                     const json::Json& template_value) {
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始恢复模板事务");
  // Must run before insert_widgets, because it deletes by dashboard id and would take the new
  // widgets too.
  Query(db, "DELETE FROM finance_dashboard_widgets WHERE dashboard_id=?1", "无法清理旧组件")
      .bind(1, dashboard_id)
      .run();
  const auto now = now_ms(repository);
  insert_widgets(db, ids, dashboard_id, template_value, now);
  Query(db, "UPDATE finance_dashboards SET global_filters_json=?2,theme_json=?3,updated_at_ms=?4 WHERE id=?1",
        "无法恢复模板设置")
      .bind(1, dashboard_id)
      .bind(2, json_string(member(template_value, "globalFilters")))
      .bind(3, json_string(member(template_value, "theme")))
      .bind(4, now)
      .run();
  tx.commit("无法恢复默认模板");
}

}  // namespace parcelory::finance
