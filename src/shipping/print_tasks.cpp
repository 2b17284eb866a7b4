#include "shipping/print_tasks.h"

#include "storage/sql.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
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

// The event types are written into the statements; no value of a caller ever is.
const std::string kWhere(kPrintTaskEventsWhere);
const std::string kTaskNewestEvents = "SELECT print_task_id,created_at_ms,rowid FROM waybill_events WHERE " + kWhere;
const std::string kEventsOfTaskNewestFirst =
    "SELECT print_task_id,record_id,tracking_number,event_type,printer_name,cp_code,courier_name,error_code,"
    "safe_error_message,created_at_ms FROM waybill_events WHERE print_task_id=?1 AND " +
    kWhere + " ORDER BY created_at_ms DESC,rowid DESC";
const std::string kFirstTaskAt = "SELECT MIN(created_at_ms) FROM waybill_events WHERE " + kWhere;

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
  return {{"taskId", task.task_id},           {"createdAtMs", task.created_at_ms},
          {"printerName", task.printer_name}, {"cpCode", task.cp_code},
          {"courierName", task.courier_name}, {"documentCount", count},
          {"succeeded", succeeded},           {"failed", failed},
          {"unconfirmed", unconfirmed},       {"status", status},
          {"documents", std::move(documents)}};
}

// A hash of task ids that finds a text without copying it into a string first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Where a task stands in the order of tasks: its newest event, by time and then row.
struct Newest {
  std::int64_t at = INT64_MIN;
  std::int64_t row = INT64_MIN;
  auto operator<=>(const Newest&) const = default;
};

}  // namespace

json::Json list_print_tasks(storage::Connection& db, std::int64_t limit, std::int64_t offset) {
  limit = std::clamp<std::int64_t>(limit, 1, kMaxPageTasks);
  offset = std::max<std::int64_t>(offset, 0);
  // One snapshot for every statement, so the page, the total and the first time agree.
  storage::Transaction snapshot(db, storage::Transaction::Deferred, kTasksUnreadable);

  // First each task's newest event only, from the narrow index of print-task events; then the
  // events of the page's tasks alone. A deep history costs the reading of that index, not the
  // reading and building of tasks nobody shows.
  std::unordered_map<std::string, Newest, TextHash, std::equal_to<>> newest;
  {
    Query events(db, kTaskNewestEvents, kTasksUnreadable);
    Newest* last = nullptr;
    std::string_view last_id;
    while (events.step()) {
      const auto row = events.row();
      const auto task_id = row.text_view(0);
      // The index keeps a task's events together: the last task is looked at before the map.
      if (!last || task_id != last_id) {
        const auto [found, created] = newest.try_emplace(std::string(task_id));
        last = &found->second;
        last_id = found->first;
      }
      *last = std::max(*last, Newest{row.integer(1), row.integer(2)});
    }
  }
  std::vector<std::pair<Newest, const std::string*>> order;
  order.reserve(newest.size());
  for (const auto& [task_id, at] : newest) order.emplace_back(at, &task_id);
  const auto first = std::min<std::size_t>(static_cast<std::uint64_t>(offset), order.size());
  const auto end = first + std::min<std::size_t>(static_cast<std::size_t>(limit), order.size() - first);
  const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(end), order.end(), later);

  auto tasks = json::Json::array();
  Query events(db, kEventsOfTaskNewestFirst, kTasksUnreadable);
  for (auto at = first; at < end; ++at) {
    Task task{.task_id = *order[at].second};
    events.reset();
    events.bind(1, task.task_id);
    while (events.step()) apply(task, events.row());
    tasks.push_back(to_json(task));
  }

  Query oldest(db, kFirstTaskAt, kTasksUnreadable);
  oldest.step();
  const auto first_task_at = oldest.row().optional_integer(0);
  return {{"tasks", std::move(tasks)},
          {"total", newest.size()},
          {"firstTaskAtMs", first_task_at ? json::Json(*first_task_at) : json::Json(nullptr)}};
}

json::Json local_today_metrics(storage::Connection& db, std::int64_t day_start_ms) {
  struct Count {
    const char* name;
    const char* sql;
  };
  static constexpr Count kCounts[] = {
      {"acquired", "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN ('acquired')"},
      {"discarded", "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN ('discarded')"},
      {"printSucceeded",
       "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN "
       "('print_confirmed','reprint_succeeded')"},
      {"printFailed",
       "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN "
       "('print_failed','reprint_failed')"},
      {"acquireFailed",
       "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN ('acquire_failed')"},
  };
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
