#include "shipping/print_tasks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace parcelory::print_tasks {
namespace {

using storage::sql::Query;

constexpr const char* kTasksUnreadable = "无法读取打印任务";
constexpr const char* kCountsUnreadable = "无法统计本机今日记录";

// The event types are part of the statements' text, so no value of a caller ever is.
#define PRINT_TASK_EVENT_TYPES                                                                          \
  "'print_submitted','print_pending','print_confirmed','print_failed','reprint_submitted','reprint_succeeded'," \
  "'reprint_failed'"
#define PRINT_TASK_EVENTS "print_task_id<>'' AND event_type IN (" PRINT_TASK_EVENT_TYPES ")"

constexpr const char* kPrintTaskEventsNewestFirst =
    "SELECT print_task_id,record_id,tracking_number,event_type,printer_name,cp_code,courier_name,error_code,"
    "safe_error_message,created_at_ms FROM waybill_events WHERE " PRINT_TASK_EVENTS
    " ORDER BY created_at_ms DESC,rowid DESC";
constexpr const char* kFirstTaskAt = "SELECT MIN(created_at_ms) FROM waybill_events WHERE " PRINT_TASK_EVENTS;

bool is_success(std::string_view type) { return type == "print_confirmed" || type == "reprint_succeeded"; }
bool is_failure(std::string_view type) { return type == "print_failed" || type == "reprint_failed"; }

struct Document {
  std::string record_id;
  std::string tracking_number;
  std::string error_code;
  std::string safe_error_message;
  bool succeeded = false;
  bool failed = false;
  std::int64_t last_event_at_ms = 0;

  const char* status() const { return succeeded ? "success" : failed ? "failed" : "unconfirmed"; }
};

struct Task {
  std::string task_id;
  std::int64_t created_at_ms = 0;
  std::string printer_name;
  std::string cp_code;
  std::string courier_name;
  // In the order first met, which is newest event first (ties: the later appended first), so
  // the documents need no sorting of their own.
  std::vector<Document> documents;
  std::unordered_map<std::string, std::size_t> by_record;
};

void fill_if_empty(std::string& value, std::string_view from) {
  if (value.empty() && !from.empty()) value = from;
}

// One event, met newest first, applied to its task.
void apply(Task& task, const storage::sql::Row& row) {
  const auto at = row.integer(9);
  task.created_at_ms = std::max(task.created_at_ms, at);
  fill_if_empty(task.printer_name, row.text_view(4));
  fill_if_empty(task.cp_code, row.text_view(5));
  fill_if_empty(task.courier_name, row.text_view(6));

  auto record_id = std::string(row.text_view(1));
  auto [found, created] = task.by_record.try_emplace(record_id, task.documents.size());
  if (created) task.documents.push_back({.record_id = std::move(record_id), .last_event_at_ms = at});
  Document& document = task.documents[found->second];
  fill_if_empty(document.tracking_number, row.text_view(2));

  const auto type = row.text_view(3);
  if (is_success(type)) {
    document.succeeded = true;
    document.failed = false;
  } else if (is_failure(type) && !document.succeeded) {
    document.failed = true;
    // Read newest first: what is left is the oldest failure's code and text that carried them.
    if (const auto code = row.text_view(7); !code.empty()) document.error_code = code;
    if (const auto text = row.text_view(8); !text.empty()) document.safe_error_message = text;
  }
}

json::Json to_json(const Task& task) {
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
  auto documents = json::Json::array();
  for (const auto& document : task.documents) {
    succeeded += document.succeeded ? 1 : 0;
    failed += !document.succeeded && document.failed ? 1 : 0;
    documents.push_back({{"recordId", document.record_id},
                         {"trackingNumber", document.tracking_number},
                         {"status", document.status()},
                         {"errorCode", document.error_code},
                         {"safeErrorMessage", document.safe_error_message},
                         {"lastEventAtMs", document.last_event_at_ms}});
  }
  const auto count = static_cast<std::int64_t>(task.documents.size());
  const auto unconfirmed = count - succeeded - failed;
  const char* status = unconfirmed > 0 ? (succeeded > 0 || failed > 0 ? "partial_pending" : "pending")
                       : failed == 0   ? "success"
                       : succeeded > 0 ? "partial_failed"
                                       : "failed";
  return {{"taskId", task.task_id},
          {"createdAtMs", task.created_at_ms},
          {"printerName", task.printer_name},
          {"cpCode", task.cp_code},
          {"courierName", task.courier_name},
          {"documentCount", count},
          {"succeeded", succeeded},
          {"failed", failed},
          {"unconfirmed", unconfirmed},
          {"status", status},
          {"documents", std::move(documents)}};
}

// A hash of task ids that finds a text without copying it into a string first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

json::Json list_print_tasks(storage::Connection& db, std::int64_t limit, std::int64_t offset) {
  limit = std::clamp<std::int64_t>(limit, 1, kMaxPageTasks);
  offset = std::max<std::int64_t>(offset, 0);
  const auto first = static_cast<std::uint64_t>(offset);

  // Every task is counted and placed; only the page's tasks are built, so a deep history costs
  // the reading of its rows and not the building of tasks nobody shows.
  std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> positions;
  std::vector<Task> page;
  std::string last_task;
  std::uint64_t last_position = 0;
  Query events(db, kPrintTaskEventsNewestFirst, kTasksUnreadable);
  while (events.step()) {
    const auto row = events.row();
    const auto task_id = row.text_view(0);
    // A task's events mostly come together, so the last task is looked at before the map.
    if (positions.empty() || task_id != last_task) {
      auto found = positions.find(task_id);
      if (found == positions.end()) found = positions.emplace(std::string(task_id), positions.size()).first;
      last_task = task_id;
      last_position = found->second;
    }
    if (last_position < first || last_position - first >= static_cast<std::uint64_t>(limit)) continue;
    const auto index = last_position - first;
    if (index == page.size()) page.push_back({.task_id = std::string(task_id)});
    apply(page[index], row);
  }

  Query oldest(db, kFirstTaskAt, kTasksUnreadable);
  oldest.step();
  const auto first_task_at = oldest.row().optional_integer(0);

  auto tasks = json::Json::array();
  for (const auto& task : page) tasks.push_back(to_json(task));
  return {{"tasks", std::move(tasks)},
          {"total", positions.size()},
          {"firstTaskAtMs", first_task_at ? json::Json(*first_task_at) : json::Json(nullptr)}};
}

json::Json local_today_metrics(storage::Connection& db, std::int64_t day_start_ms) {
  struct Count {
    const char* name;
    const char* sql;
  };
#define COUNT_SINCE(types) "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN (" types ")"
  static constexpr Count kCounts[] = {
      {"acquired", COUNT_SINCE("'acquired'")},
      {"discarded", COUNT_SINCE("'discarded'")},
      {"printSucceeded", COUNT_SINCE("'print_confirmed','reprint_succeeded'")},
      {"printFailed", COUNT_SINCE("'print_failed','reprint_failed'")},
      {"acquireFailed", COUNT_SINCE("'acquire_failed'")},
  };
#undef COUNT_SINCE
  json::Json counts = {{"dayStartMs", day_start_ms}};
  for (const auto& count : kCounts) {
    Query query(db, count.sql, kCountsUnreadable);
    query.bind(1, day_start_ms);
    query.step();
    counts[count.name] = query.row().integer(0);
  }
  return counts;
}

}  // namespace parcelory::print_tasks
