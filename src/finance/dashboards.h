#pragma once

// The seller's finance dashboards and their widgets: the tables finance_dashboards and
// finance_dashboard_widgets, written only here (and by the templates beside this file).
//
// Global filters, theme and widget configuration are opaque JSON text: stored as the interface
// sends them (trimmed, "{}" when blank) and handed back as text, never parsed. Positions and sizes
// from outside are first brought onto the 12-column grid: width 1..12, height 1..60, x within
// 0..12 - width, y at least 0.
//
// Every operation opens a connection of its own; each multi-statement write is one deferred
// transaction, rolled back on any failure. Output objects write their keys in ascending byte order
// (a widget object begins with configJson, createdAtMs, dashboardId). Failures are CommandErrors
// with the sentence the user sees; the database's own text is never shown.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::finance {

inline constexpr std::int64_t kGridColumns = 12;
inline constexpr std::int64_t kMaxWidgetHeight = 60;

struct DashboardInput {
  std::string id;
  std::string name;
  bool is_default = false;
  std::int64_t sort_order = 0;
  std::string global_filters_json;
  std::string theme_json;
};

struct WidgetInput {
  std::string id;
  std::string dashboard_id;
  std::string type;
  std::string title;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  std::string config_json;
  std::int64_t sort_order = 0;
};

struct WidgetLayoutInput {
  std::string id;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
};

// A position and size brought onto the grid, in that order: width, height, x (by the width), y.
struct GridPlace {
  std::int64_t x;
  std::int64_t y;
  std::int64_t w;
  std::int64_t h;
};
GridPlace grid_place(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// The member `key` of a template or template widget; nullptr when absent or not an object.
const json::Json* member(const json::Json& value, const char* key);

// The time an operation stamps on every row it writes: the clock once, 0 before the epoch.
inline std::int64_t now_ms(const storage::HistoryRepository& repository) {
  return clock::since_epoch_ms(repository.clock());
}

// Compact JSON text of a value with keys in byte order; "{}" for none or null.
std::string json_string(const json::Json* value);

// The next dashboard sort order: one past the highest (1 in an empty table, or when unreadable).
std::int64_t next_sort_order(storage::Connection& db);

// Inserts one template widget (type, title, x, y, w, h, config; anything else ignored, mistyped
// members take their defaults) under a new UUID. "无法写入驾驶舱组件" on failure.
void insert_widget(storage::Connection& db, IdSource& ids, std::string_view dashboard_id, const json::Json& widget,
                   std::int64_t sort_order, std::int64_t now);

// One widget row (id, dashboard_id, type, title, x, y, w, h, config_json, sort_order,
// created_at_ms, updated_at_ms) as its object; none when a value is not of its column's kind or
// a text is not UTF-8.
std::optional<json::Json> widget_row(const SQLite::Statement& row);

// Every dashboard with its widgets: the default first, then by sort order, then oldest first.
json::Json list_dashboards_connection(storage::Connection& db);

// {catalog, dashboards}.
json::Json list_dashboards(const storage::HistoryRepository& repository);

// Changes an existing dashboard; with isDefault, no other stays default.
void save_dashboard(const storage::HistoryRepository& repository, const DashboardInput& input);

// One statement; an unknown id changes nothing.
void save_dashboard_filters(const storage::HistoryRepository& repository, std::string_view dashboard_id,
                            std::string_view global_filters_json);

// A new dashboard after the others, never the default, with the template's widgets when given:
// {dashboards, id}.
json::Json create_dashboard(const storage::HistoryRepository& repository, IdSource& ids, const DashboardInput& input,
                            const json::Json* template_value);

// A copy with every widget, after the others, never the default: {dashboards, id}.
json::Json duplicate_dashboard(const storage::HistoryRepository& repository, IdSource& ids,
                               const std::string& source_id, std::string_view name);

// Refused while it is the only dashboard; the default flag passes to the first remaining.
void delete_dashboard(const storage::HistoryRepository& repository, const std::string& dashboard_id);

// Inserts the widget, or updates the one with its id wherever it lives.
void save_widget(const storage::HistoryRepository& repository, const WidgetInput& input);

void delete_widget(const storage::HistoryRepository& repository, const std::string& widget_id);

// Positions and sizes of the dashboard's widgets, all or none.
void save_layout(const storage::HistoryRepository& repository, const std::string& dashboard_id,
                 const std::vector<WidgetLayoutInput>& items);

}  // namespace parcelory::finance

namespace parcelory::json {

// Objects (or their values in field order) with every member optional and unknown members
// ignored; texts must be strings, numbers integers in the signed 64-bit range, never null.
template <>
struct Decoder<finance::DashboardInput> {
  static finance::DashboardInput decode(const Json& value);
};

template <>
struct Decoder<finance::WidgetInput> {
  static finance::WidgetInput decode(const Json& value);
};

template <>
struct Decoder<finance::WidgetLayoutInput> {
  static finance::WidgetLayoutInput decode(const Json& value);
};

}  // namespace parcelory::json
