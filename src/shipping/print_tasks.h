#pragma once

// Print tasks and today's counts, both read from the order center's waybill events. There is no
// table of print jobs: every submission to the cloud-print component carries a new task id, and
// the events that carry one id are that task. Each call reads the events again.
//
//   operation            reads                                               fails with
//   list_print_tasks     each task's newest event, then the page's tasks'    "无法读取打印任务"
//                        events, newest first (one snapshot)
//   local_today_metrics  five counts of events at or after the day start     "无法统计本机今日记录"
//
// A document is one order of a task. One success event makes it "success" whatever came after
// it; else one failure event makes it "failed", with the error code and text of the oldest
// failure that carried them; else it is "unconfirmed".

#include "common/json.h"
#include "storage/sql.h"

#include <cstdint>
#include <string_view>

namespace parcelory::print_tasks {

// Most tasks on one page; a smaller limit than 1 asks for one.
inline constexpr std::int64_t kMaxPageTasks = 200;

// What makes an event part of a print task. The read index of print-task events is made with the
// same words (storage/migrations), which is what lets the planner use it.
inline constexpr std::string_view kPrintTaskEventsWhere =
    "print_task_id<>'' AND event_type IN ('print_submitted','print_pending','print_confirmed','print_failed',"
    "'reprint_submitted','reprint_succeeded','reprint_failed')";

// {tasks, total, firstTaskAtMs}: the page of tasks at `offset` (negative reads from the start),
// tasks ordered by their newest event (time, then the order appended, both descending), each
// with its documents in the same order. `total` counts every task; `firstTaskAtMs` is the time
// of the oldest print-task event, or null when there is none.
json::Json list_print_tasks(storage::Connection& db, std::int64_t limit, std::int64_t offset);

// {dayStartMs, acquired, discarded, printSucceeded, printFailed, acquireFailed}: the events of
// each kind stamped at or after `day_start_ms`, later than now included.
json::Json local_today_metrics(storage::Connection& db, std::int64_t day_start_ms);

}  // namespace parcelory::print_tasks
