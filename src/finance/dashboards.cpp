/*
 * Keeps dashboards and their widgets in two SQLite tables and returns them as JSON. Functions that
 * take a repository work on one connection of their own, and changes that belong together share a
 * transaction committed after the last write. On the way in, text is trimmed and positions are
 * forced into the grid; on the way out, each row's column types are checked before it becomes
 * JSON. Creating and duplicating commit first, then reread the whole list on the same connection.
 * The decoders at the end fill in defaults, which leaves it to the operations to refuse blank ids
 * and names.
 */
#include "finance/dashboards.h"

#include "common/command_error.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "finance/catalog.h"
#include "finance/fill.h"
#include "storage/record.h"
#include "storage/sql.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace parcelory::finance {
namespace {

using storage::Transaction;
using storage::sql::Query;

// Also the failure text of the source query in duplicate_dashboard, so there a failed read and a
// missing row look alike to the user.
constexpr const char* kDashboardGone = "仪表盘已不存在，请刷新后重试";
constexpr const char* kListUnreadable = "无法读取仪表盘列表";
constexpr const char* kWidgetsUnreadable = "无法读取驾驶舱组件";

// dashboard_row reads these columns by position, 0 to 7, so a change of order here must be made
// there too. The default dashboard comes first; equal sort orders fall back to the older one.
constexpr const char* kDashboardColumns =
    "SELECT id,name,is_default,sort_order,global_filters_json,theme_json,created_at_ms,updated_at_ms "
    "FROM finance_dashboards ORDER BY is_default DESC,sort_order ASC,created_at_ms ASC";
// widget_row reads these by position, 0 to 11. Widgets with equal sort orders come top to bottom,
// then left to right.
constexpr const char* kWidgetColumns =
    "SELECT id,dashboard_id,type,title,x,y,w,h,config_json,sort_order,created_at_ms,updated_at_ms "
    "FROM finance_dashboard_widgets WHERE dashboard_id=?1 ORDER BY sort_order ASC,y ASC,x ASC";

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  // Past the end this yields 0, which lies outside every continuation range. A sequence cut short,
  // such as E4 BD at the end of the text, thus fails without reading beyond it.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto in = [&](std::size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = byte(i);
    // Stays 0 when no valid sequence starts here: the leads 80 to C1 and F5 to FF match no branch.
    std::size_t length = 0;
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      // After E0 a second byte below A0 would encode something under U+0800, which fits in two
      // bytes. After ED, one above 9F would give a surrogate: ED A0 80 is U+D800.
      const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = lead == 0xED ? 0x9F : 0xBF;
      length = in(i + 1, low, high) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 8F BF BF is
      // U+10FFFF, the last one there is.
      const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
      length = in(i + 1, low, high) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// A text column as a string; none for another kind or text that is not UTF-8.
std::optional<std::string> text_column(const SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_TEXT) return std::nullopt;
  // Taking the length from getBytes keeps text with an embedded zero byte whole.
  std::string text(value.getText(), static_cast<std::size_t>(value.getBytes()));
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

// Checks the stored type first, because SQLite would otherwise convert: a NULL or a word would
// read as 0 and pass for a real value.
std::optional<std::int64_t> integer_column(const SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_INTEGER) return std::nullopt;
  return value.getInt64();
}

// A stored JSON text as the interface sent it, or "{}" when it sent a blank one.
std::string json_text_or_empty_object(std::string_view text) {
  // Only blankness is tested. The text is not parsed, so what is stored is the caller's text
  // without its outer whitespace.
  auto trimmed = text::trim(text);
  return trimmed.empty() ? "{}" : trimmed;
}

// A template widget's member as a signed 64-bit integer; none for anything else (6.5, "3", 2^63).
std::optional<std::int64_t> integer_member(const json::Json& widget, const char* key) {
  if (!widget.is_object()) return std::nullopt;
  const auto found = widget.find(key);
  if (found == widget.end()) return std::nullopt;
  // Must come before the is_number_integer test, which is also true for unsigned values. Reading
  // 2^63 as signed would turn it negative, so values above the signed maximum are refused here.
  if (found->is_number_unsigned()) {
    const auto n = found->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

// One column of the wrong type rejects the whole row, and the listing then fails. A stored
// is_default other than 0 counts as true.
std::optional<json::Json> dashboard_row(const SQLite::Statement& row) {
  auto id = text_column(row, 0);
  auto name = text_column(row, 1);
  const auto is_default = integer_column(row, 2);
  const auto sort_order = integer_column(row, 3);
  auto filters = text_column(row, 4);
  auto theme = text_column(row, 5);
  const auto created = integer_column(row, 6);
  const auto updated = integer_column(row, 7);
  if (!id || !name || !is_default || !sort_order || !filters || !theme || !created || !updated) return std::nullopt;
  return json::Json{{"createdAtMs", *created},        {"globalFiltersJson", std::move(*filters)},
                    {"id", std::move(*id)},           {"isDefault", *is_default != 0},
                    {"name", std::move(*name)},       {"sortOrder", *sort_order},
                    {"themeJson", std::move(*theme)}, {"updatedAtMs", *updated}};
}

// The widgets of one dashboard; a failing step ends the list with what was read.
json::Json widgets_of(Query& widgets, const std::string& dashboard_id) {
  auto list = json::Json::array();
  // One prepared statement serves all dashboards, and SQLite refuses to bind to a statement that
  // was stepped and not reset.
  widgets.reset();
  widgets.bind(1, dashboard_id);
  try {
    // Steps the underlying statement directly, so a failure arrives as the SQLite exception caught
    // below. A row that widget_row rejects is left out and the reading goes on.
    while (widgets.statement().executeStep())
      if (auto widget = widget_row(widgets.statement())) list.push_back(std::move(*widget));
  } catch (const SQLite::Exception&) {
    // Takes the failure off the statement, so the next dashboard's widgets are read afresh.
    widgets.statement().tryReset();
  }
  return list;
}

// Called after the commit, so the list already holds the new dashboard; the id tells the caller
// which one it is.
json::Json creation_result(storage::Connection& db, const std::string& id) {
  return {{"dashboards", list_dashboards_connection(db)}, {"id", id}};
}

}  // namespace

// The pointer leads into the given value, so it holds only while that value lives and is not
// changed. A key that is present with a JSON null gives a pointer to that null, not nullptr.
const json::Json* member(const json::Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// The width is settled first because the largest allowed x depends on it: a widget as wide as the
// grid can only start at 0. Nothing limits y from above. For x -3, y -1, w 0, h 0 the result is x
// 0, y 0, w 1, h 1.
GridPlace grid_place(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  const auto width = std::clamp<std::int64_t>(w, 1, kGridColumns);
  const auto height = std::clamp<std::int64_t>(h, 1, kMaxWidgetHeight);
  return {std::clamp<std::int64_t>(x, 0, kGridColumns - width), std::max<std::int64_t>(y, 0), width, height};
}

// A missing value, a JSON null and a value that cannot be serialised all give an empty object, so
// the config column gets text in each case. Values of other kinds than objects are not replaced.
std::string json_string(const json::Json* value) {
  if (!value || value->is_null()) return "{}";
  try {
    return storage::record::compact(*value);
  } catch (const json::Json::exception&) {
    return "{}";
  }
}

std::int64_t next_sort_order(storage::Connection& db) {
  try {
    // An empty table gives 0+1, so the first dashboard gets 1; with 7 as the highest, the next
    // gets 8.
    SQLite::Statement next(db, "SELECT COALESCE(MAX(sort_order),0)+1 FROM finance_dashboards");
    if (next.executeStep() && next.getColumn(0).isInteger()) return next.getColumn(0).getInt64();
  } catch (const SQLite::Exception&) {}
  // A failed query or a result that is not an integer also ends here. The number only places the
  // dashboard in the list, and ties are settled by creation time, so creation need not stop for
  // it.
  return 1;
}

// Opens no transaction of its own; create_dashboard calls it inside the one that inserts the
// dashboard. An id in the template is not read: each widget gets a new one, so one template can
// serve many dashboards. Members of the wrong type fall back to defaults instead of failing.
void insert_widget(storage::Connection& db, IdSource& ids, std::string_view dashboard_id, const json::Json& widget,
                   std::int64_t sort_order, std::int64_t now) {
  const auto* type = member(widget, "type");
  const auto* title = member(widget, "title");
  // A width given as the string "6" is no integer member and becomes 4. As in grid_place, w has to
  // be known before x can be limited.
  const auto w = std::clamp<std::int64_t>(integer_member(widget, "w").value_or(4), 1, kGridColumns);
  const auto h = std::clamp<std::int64_t>(integer_member(widget, "h").value_or(3), 1, kMaxWidgetHeight);
  const auto x = std::clamp<std::int64_t>(integer_member(widget, "x").value_or(0), 0, kGridColumns - w);
  const auto y = std::max<std::int64_t>(integer_member(widget, "y").value_or(0), 0);
  // Parameter 11 is used twice, so a new widget starts with equal creation and update times.
  Query(db,
        "INSERT INTO finance_dashboard_widgets(id,dashboard_id,type,title,x,y,w,h,config_json,sort_order,"
        "created_at_ms,updated_at_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?11)",
        "无法写入驾驶舱组件")
      .bind(1, ids.new_id())
      .bind(2, dashboard_id)
      .bind(3, type && type->is_string() ? type->get<std::string>() : std::string("bar"))
      .bind(4, title && title->is_string() ? title->get<std::string>() : std::string())
      .bind(5, x)
      .bind(6, y)
      .bind(7, w)
      .bind(8, h)
      .bind(9, json_string(member(widget, "config")))
      .bind(10, sort_order)
      .bind(11, now)
      .run();
}

// Returns none as soon as one column has the wrong type; widgets_of then skips that widget and
// keeps the rest. The config stays text in the result, so a stored config that is not valid JSON
// does not break the list.
std::optional<json::Json> widget_row(const SQLite::Statement& row) {
  auto id = text_column(row, 0);
  auto dashboard_id = text_column(row, 1);
  auto type = text_column(row, 2);
  auto title = text_column(row, 3);
  const auto x = integer_column(row, 4);
  const auto y = integer_column(row, 5);
  const auto w = integer_column(row, 6);
  const auto h = integer_column(row, 7);
  auto config = text_column(row, 8);
  const auto sort_order = integer_column(row, 9);
  const auto created = integer_column(row, 10);
  const auto updated = integer_column(row, 11);
  if (!id || !dashboard_id || !type || !title || !x || !y || !w || !h || !config || !sort_order || !created || !updated)
    return std::nullopt;
  return json::Json{{"configJson", std::move(*config)},
                    {"createdAtMs", *created},
                    {"dashboardId", std::move(*dashboard_id)},
                    {"h", *h},
                    {"id", std::move(*id)},
                    {"sortOrder", *sort_order},
                    {"title", std::move(*title)},
                    {"type", std::move(*type)},
                    {"updatedAtMs", *updated},
                    {"w", *w},
                    {"x", *x},
                    {"y", *y}};
}

json::Json list_dashboards_connection(storage::Connection& db) {
  // Dashboards are collected first, so their statement is finished before the widget statement
  // starts.
  std::vector<json::Json> dashboards;
  try {
    SQLite::Statement select(db, kDashboardColumns);
    while (select.executeStep()) {
      auto dashboard = dashboard_row(select);
      // Stricter than for widgets: one unreadable dashboard fails the whole list. The exception
      // passes the catch below, which takes only SQLite's own.
      if (!dashboard) throw CommandError(kListUnreadable);
      dashboards.push_back(std::move(*dashboard));
    }
  } catch (const SQLite::Exception&) {
    throw CommandError(kListUnreadable);
  }
  Query widgets(db, kWidgetColumns, kWidgetsUnreadable);
  auto list = json::Json::array();
  for (auto& dashboard : dashboards) {
    // A dashboard without widgets gets an empty array here, so the key is present in each entry.
    dashboard["widgets"] = widgets_of(widgets, dashboard["id"].get<std::string>());
    list.push_back(std::move(dashboard));
  }
  return list;
}

// Sends the catalogue along, so one reply holds both the dashboards and the ids and labels their
// widgets may use.
json::Json list_dashboards(const storage::HistoryRepository& repository) {
  auto db = repository.connection();
  return {{"catalog", catalog()}, {"dashboards", list_dashboards_connection(db)}};
}

// Updates only, and never creates a row. A blank id or name is refused before a connection is
// opened.
void save_dashboard(const storage::HistoryRepository& repository, const DashboardInput& input) {
  const auto id = text::trim(input.id);
  if (id.empty()) throw CommandError("缺少仪表盘 ID");
  const auto name = text::trim(input.name);
  if (name.empty()) throw CommandError("仪表盘名称不能为空");
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始保存仪表盘事务");
  const auto changed = Query(db,
                             "UPDATE finance_dashboards SET name=?2,is_default=?3,sort_order=?4,global_filters_json=?5,"
                             "theme_json=?6,updated_at_ms=?7 WHERE id=?1",
                             "无法保存仪表盘")
                           .bind(1, id)
                           .bind(2, name)
                           .bind(3, input.is_default ? 1 : 0)
                           .bind(4, input.sort_order)
                           .bind(5, json_text_or_empty_object(input.global_filters_json))
                           .bind(6, json_text_or_empty_object(input.theme_json))
                           .bind(7, now_ms(repository))
                           .run();
  // SQLite counts matched rows even when their values stay the same, so 0 means that no row has
  // this id. The check comes before the flags of other dashboards are cleared, so a stale id
  // cannot take the default away from them.
  if (changed == 0) throw CommandError(kDashboardGone);
  // Shares the transaction with the update above, so both are committed together. The other rows
  // keep their updated_at_ms.
  if (input.is_default)
    Query(db, "UPDATE finance_dashboards SET is_default=0 WHERE id<>?1", "无法设置默认仪表盘").bind(1, id).run();
  tx.commit("无法保存仪表盘");
}

// A single statement, so it needs no explicit transaction. The number of changed rows is not
// looked at: an unknown id ends without an error, unlike in save_dashboard.
void save_dashboard_filters(const storage::HistoryRepository& repository, std::string_view dashboard_id,
                            std::string_view global_filters_json) {
  const auto id = text::trim(dashboard_id);
  if (id.empty()) throw CommandError("缺少仪表盘 ID");
  auto db = repository.connection();
  Query(db, "UPDATE finance_dashboards SET global_filters_json=?2,updated_at_ms=?3 WHERE id=?1", "无法保存全局筛选")
      .bind(1, id)
      .bind(2, json_text_or_empty_object(global_filters_json))
      .bind(3, now_ms(repository))
      .run();
}

// Blank input is filled in rather than refused: a name gets the standard text, an id is generated.
// The input's default flag and sort order are not used; a new dashboard is never the default and
// goes to the end.
json::Json create_dashboard(const storage::HistoryRepository& repository, IdSource& ids, const DashboardInput& input,
                            const json::Json* template_value) {
  auto name = text::trim(input.name);
  if (name.empty()) name = "新建仪表盘";
  auto id = text::trim(input.id);
  if (id.empty()) id = ids.new_id();
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始新建仪表盘事务");
  // Read once, so the dashboard and all its widgets carry the same time.
  const auto now = now_ms(repository);
  Query(db,
        "INSERT INTO finance_dashboards(id,name,is_default,sort_order,global_filters_json,theme_json,created_at_ms,"
        "updated_at_ms) VALUES(?1,?2,0,?3,?4,?5,?6,?6)",
        "无法新建仪表盘")
      .bind(1, id)
      .bind(2, name)
      .bind(3, next_sort_order(db))
      .bind(4, json_text_or_empty_object(input.global_filters_json))
      .bind(5, json_text_or_empty_object(input.theme_json))
      .bind(6, now)
      .run();
  // A null template, or one without a widgets array, leaves the dashboard empty. Otherwise the
  // position in the array becomes the sort order: 0, 1, 2 and so on.
  if (const auto* widgets = template_value ? member(*template_value, "widgets") : nullptr;
      widgets && widgets->is_array())
    for (std::size_t i = 0; i < widgets->size(); ++i)
      insert_widget(db, ids, id, (*widgets)[i], static_cast<std::int64_t>(i), now);
  tx.commit("无法提交新建仪表盘");
  // Comes after the commit, so trouble while reading the list no longer affects the stored
  // dashboard.
  return creation_result(db, id);
}

json::Json duplicate_dashboard(const storage::HistoryRepository& repository, IdSource& ids,
                               const std::string& source_id, std::string_view name) {
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始复制仪表盘事务");
  Query source(db, "SELECT global_filters_json,theme_json,name FROM finance_dashboards WHERE id=?1", kDashboardGone);
  // Without a row there is nothing to copy, and the call ends before anything is written.
  if (!source.bind(1, source_id).step()) throw CommandError(kDashboardGone);
  const auto row = source.row();
  const auto filters = row.text(0);
  const auto theme = row.text(1);
  const auto source_name = row.text(2);
  auto copy_name = text::trim(name);
  if (copy_name.empty()) copy_name = fill("{} 副本", {source_name});
  const auto id = ids.new_id();
  const auto now = now_ms(repository);
  // The copy takes over filters and theme but not the default flag, which would otherwise be set
  // on two dashboards.
  Query(db,
        "INSERT INTO finance_dashboards(id,name,is_default,sort_order,global_filters_json,theme_json,created_at_ms,"
        "updated_at_ms) VALUES(?1,?2,0,?3,?4,?5,?6,?6)",
        "无法复制仪表盘")
      .bind(1, id)
      .bind(2, copy_name)
      .bind(3, next_sort_order(db))
      .bind(4, filters)
      .bind(5, theme)
      .bind(6, now)
      .run();
  // Copies the widgets within the database. randomblob runs once per row, so each copy gets its
  // own id of 32 lower-case hex digits. Layout, config and sort order are kept, while both times
  // are set to now.
  Query(db,
        "INSERT INTO finance_dashboard_widgets(id,dashboard_id,type,title,x,y,w,h,config_json,sort_order,"
        "created_at_ms,updated_at_ms) SELECT lower(hex(randomblob(16))),?2,type,title,x,y,w,h,config_json,"
        "sort_order,?3,?3 FROM finance_dashboard_widgets WHERE dashboard_id=?1",
        "无法复制驾驶舱组件")
      .bind(1, source_id)
      .bind(2, id)
      .bind(3, now)
      .run();
  tx.commit("无法复制仪表盘");
  return creation_result(db, id);
}

void delete_dashboard(const storage::HistoryRepository& repository, const std::string& dashboard_id) {
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始删除仪表盘事务");
  Query count(db, "SELECT COUNT(*) FROM finance_dashboards", kListUnreadable);
  count.step();
  // Counted in the same transaction as the deletion. It also ensures that a dashboard remains to
  // inherit the default flag below.
  if (count.row().integer(0) <= 1) throw CommandError("至少要保留一个仪表盘");
  // Has to be read before the row is deleted. A missing row or a failed read leaves it false, and
  // no successor is then chosen.
  bool was_default = false;
  try {
    SQLite::Statement flag(db, "SELECT is_default FROM finance_dashboards WHERE id=?1");
    flag.bind(1, dashboard_id);
    was_default = flag.executeStep() && flag.getColumn(0).isInteger() && flag.getColumn(0).getInt64() != 0;
  } catch (const SQLite::Exception&) {}
  Query(db, "DELETE FROM finance_dashboards WHERE id=?1", "无法删除仪表盘").bind(1, dashboard_id).run();
  // Runs after the deletion, so the deleted row cannot be picked. The lowest sort order wins, then
  // the oldest: of the orders 2 and 5, the dashboard with 2 becomes the default.
  if (was_default)
    Query(db,
          "UPDATE finance_dashboards SET is_default=1 WHERE id=(SELECT id FROM finance_dashboards ORDER BY "
          "sort_order ASC,created_at_ms ASC LIMIT 1)",
          "无法顺延默认仪表盘")
        .run();
  tx.commit("无法删除仪表盘");
}

void save_widget(const storage::HistoryRepository& repository, const WidgetInput& input) {
  const auto id = text::trim(input.id);
  if (id.empty()) throw CommandError("组件缺少 ID");
  const auto dashboard_id = text::trim(input.dashboard_id);
  if (dashboard_id.empty()) throw CommandError("组件缺少所属仪表盘");
  const auto type = text::trim(input.type);
  if (type.empty()) throw CommandError("组件缺少类型");
  // Out-of-range positions are corrected, not refused: a width that was missing in the input
  // arrives as 0 and is stored as 1.
  const auto place = grid_place(input.x, input.y, input.w, input.h);
  auto db = repository.connection();
  // On an existing id the update leaves out dashboard_id and created_at_ms, so a widget stays on
  // its dashboard even if the input names another, and keeps its creation time. The title is bound
  // untrimmed and may be empty.
  Query(db,
        "INSERT INTO finance_dashboard_widgets(id,dashboard_id,type,title,x,y,w,h,config_json,sort_order,"
        "created_at_ms,updated_at_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?11) ON CONFLICT(id) DO UPDATE SET "
        "type=excluded.type,title=excluded.title,x=excluded.x,y=excluded.y,w=excluded.w,h=excluded.h,"
        "config_json=excluded.config_json,sort_order=excluded.sort_order,updated_at_ms=excluded.updated_at_ms",
        "无法保存驾驶舱组件")
      .bind(1, id)
      .bind(2, dashboard_id)
      .bind(3, type)
      .bind(4, input.title)
      .bind(5, place.x)
      .bind(6, place.y)
      .bind(7, place.w)
      .bind(8, place.h)
      .bind(9, json_text_or_empty_object(input.config_json))
      .bind(10, input.sort_order)
      .bind(11, now_ms(repository))
      .run();
}

// Deleting an id that no longer exists changes nothing and raises no error, so a repeated call
// does no harm.
void delete_widget(const storage::HistoryRepository& repository, const std::string& widget_id) {
  auto db = repository.connection();
  Query(db, "DELETE FROM finance_dashboard_widgets WHERE id=?1", "无法删除驾驶舱组件").bind(1, widget_id).run();
}

void save_layout(const storage::HistoryRepository& repository, const std::string& dashboard_id,
                 const std::vector<WidgetLayoutInput>& items) {
  if (items.empty()) return;
  auto db = repository.connection();
  Transaction tx(db, Transaction::Deferred, "无法开始保存布局事务");
  const auto now = now_ms(repository);
  // One statement is reused for all items. The dashboard_id condition keeps an item that names
  // another dashboard's widget from moving it.
  Query update(db,
               "UPDATE finance_dashboard_widgets SET x=?3,y=?4,w=?5,h=?6,updated_at_ms=?7 WHERE id=?1 AND "
               "dashboard_id=?2",
               "无法保存驾驶舱布局");
  for (const auto& item : items) {
    const auto id = text::trim(item.id);
    // An item without an id is passed over, and the others are still saved.
    if (id.empty()) continue;
    // Each item is fitted into the grid by itself; overlaps between widgets are not checked. If an
    // id occurs twice, the later item wins.
    const auto place = grid_place(item.x, item.y, item.w, item.h);
    update.bind(1, id)
        .bind(2, dashboard_id)
        .bind(3, place.x)
        .bind(4, place.y)
        .bind(5, place.w)
        .bind(6, place.h)
        .bind(7, now)
        .run();
  }
  tx.commit("无法保存驾驶舱布局");
}

}  // namespace parcelory::finance

namespace parcelory::json {

// The values are listed in the order of the struct's members, so both must change together.
// Missing ids and names become empty strings, which save_dashboard refuses and create_dashboard
// replaces.
finance::DashboardInput Decoder<finance::DashboardInput>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "DashboardInput",
                                {"id", "name", "isDefault", "sortOrder", "globalFiltersJson", "themeJson"});
  return {fields.or_default<std::string>("id", {}),
          fields.or_default<std::string>("name", {}),
          fields.or_default<bool>("isDefault", false),
          fields.or_default<std::int64_t>("sortOrder", 0),
          fields.or_default<std::string>("globalFiltersJson", {}),
          fields.or_default<std::string>("themeJson", {})};
}

// Missing sizes become 0 here and 1 in grid_place, not the 4 by 3 that insert_widget gives a
// template widget.
finance::WidgetInput Decoder<finance::WidgetInput>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "WidgetInput",
                                {"id", "dashboardId", "type", "title", "x", "y", "w", "h", "configJson", "sortOrder"});
  return {fields.or_default<std::string>("id", {}),         fields.or_default<std::string>("dashboardId", {}),
          fields.or_default<std::string>("type", {}),       fields.or_default<std::string>("title", {}),
          fields.or_default<std::int64_t>("x", 0),          fields.or_default<std::int64_t>("y", 0),
          fields.or_default<std::int64_t>("w", 0),          fields.or_default<std::int64_t>("h", 0),
          fields.or_default<std::string>("configJson", {}), fields.or_default<std::int64_t>("sortOrder", 0)};
}

// A missing id becomes empty, which makes save_layout skip the item.
finance::WidgetLayoutInput Decoder<finance::WidgetLayoutInput>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "WidgetLayoutInput", {"id", "x", "y", "w", "h"});
  return {fields.or_default<std::string>("id", {}), fields.or_default<std::int64_t>("x", 0),
          fields.or_default<std::int64_t>("y", 0), fields.or_default<std::int64_t>("w", 0),
          fields.or_default<std::int64_t>("h", 0)};
}

}  // namespace parcelory::json
