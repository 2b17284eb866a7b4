#pragma once

// Aggregate answers of the order center besides its list: the statistics tab (the list's summary
// and orders and units per SKU or spec), the filter bar's choice lists, and the distinct values of
// one grid column under the filter. Reads only.

#include "common/json.h"
#include "orders/filter.h"
#include "storage/sql.h"

#include <string>
#include <string_view>

namespace parcelory::data_center {

// The summary of `list` for the filter at page 1 of size 1, with `items` [] and `groups`:
// {id: SKU id, name: snapshot spec name or else the order's spec, count, units}, largest first.
json::Json stats(storage::Connection& db, const Filter& filter);
// The statement of those groups over the orders that `where` (a filter's WHERE text) chooses.
std::string groups_sql(const std::string& where);

// {operators, senders, customers, batches}, each a list of {id, name}; the 1000 newest batches.
json::Json options(storage::Connection& db);

// Up to 500 {value, count} of one whitelisted column under the filter, the values as text in
// case-insensitive order, narrowed to those containing the trimmed `search`. Orders whose value
// is null (never exported, no remark, …) are left out: no column filter can choose them back.
// "不支持的筛选字段" for a column outside the whitelist, before anything is read.
json::Json distinct_values(storage::Connection& db, const Filter& filter, std::string_view column,
                           std::string_view search);

}  // namespace parcelory::data_center
