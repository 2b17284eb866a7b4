#pragma once

// The fulfilment cards of the order center and the waybill pages: how many orders under the
// filter sit in each fulfilment view, have each shipping exception kind, or failed to print or to
// get a waybill. The filter's own view is ignored, so each card counts its view among the rest.

#include "common/json.h"
#include "orders/filter.h"
#include "storage/sql.h"

namespace parcelory::data_center {

// {all, pending_waybill, acquired_unprinted, printing, printed, exceptions, cancelled,
//  kinds: {missing_print_data, print_failed, printing_timeout, acquire_failed, template_missing},
//  printFailed, acquireFailed}, all from one aggregate statement. Fails with "数据库统计履约失败：…".
json::Json fulfillment_counts(storage::Connection& db, const Filter& filter);

}  // namespace parcelory::data_center
