#pragma once

// Formal orders as the order center page lists and re-reads them: the paged list with its summary
// counts, every order a filter matches, and the orders the user ticked. Reads only; each takes an
// open connection and fails with the order center's database error of its step.

#include "common/json.h"
#include "orders/filter.h"
#include "storage/sql.h"

#include <string>
#include <vector>

namespace parcelory::data_center {

// {items, total, totalUnits, exportedCount, notExportedCount, failedCount, problemCount,
// customerCount, operatorCount, hasMore, page, pageSize}: one page of the matching orders in the
// filter's sort, and summary values over every matching order. A page beyond the last is empty.
// The page's orders are listed ones (without `originalSavedRecord`). Answered as JSON text in
// ASCII, written straight from the stored texts: the page's answer is its largest.
std::string list(storage::Connection& db, const Filter& filter);

// The same answer without "items": the summary values and the paging.
json::Json list_head(storage::Connection& db, const Filter& filter);

// Every matching order, oldest saved first (ties by id); sort and paging keys are ignored.
// Answered as a JSON array's text in ASCII, written as the orders are read, so tens of thousands
// of orders take about the answer's size in memory, never a tree of values besides.
std::string all(storage::Connection& db, const Filter& filter);

// The orders of the ids, in the ids' order, each once. "所选订单已不存在，请刷新" when one of them
// has no order; nothing is returned then.
json::Json selected(storage::Connection& db, const std::vector<std::string>& ids);

}  // namespace parcelory::data_center
