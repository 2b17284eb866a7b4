#pragma once

// Matching formal orders to warehouse SKUs again, after SKUs or match rules changed: every order
// under the filter (paging ignored) is matched on the spec text it was saved with, and only orders
// whose matched SKU differs from their current one are rewritten, through the edit merge, so the
// snapshot, update time, after-export mark and stock binding follow as for a manual edit. An order
// the matcher finds no SKU for keeps the one it has. One transaction: a shortage in the middle
// leaves every order as it was.

#include "common/clock.h"
#include "common/json.h"
#include "orders/filter.h"
#include "storage/db.h"
#include "warehouse/matching.h"

#include <cstdint>
#include <vector>

namespace parcelory::data_center {

struct MatchSummary {
  std::int64_t total = 0;    // orders under the filter
  std::int64_t matched = 0;  // orders the matcher found an SKU for, already bound to it or not
  std::int64_t updated = 0;  // orders rewritten to a new SKU
};

json::Json to_json(const MatchSummary& summary);

MatchSummary match_skus(storage::Connection& db, const Filter& filter, const std::vector<matching::MatchRule>& rules,
                        const Clock& clock);

}  // namespace parcelory::data_center
