#pragma once

// Deleting formal orders: the orders and their stock bindings go in one transaction, and the stock
// an order still holds returns to its SKU unless the order was exported (its goods have left).
// Waybill events, export snapshots, business lines and the stock ledger keep their rows, so the
// trace of a deleted order stays readable.

#include "common/clock.h"
#include "storage/db.h"

#include <string>
#include <vector>

namespace parcelory::data_center {

// Deletes the orders named in `ids` (repeats and unknown ids change nothing), recounts the batches
// they belonged to and removes every batch left without orders. All or nothing; the stock given
// back is dated by `clock` (0 before the epoch).
void delete_orders(storage::Connection& db, const std::vector<std::string>& ids, const Clock& clock);

}  // namespace parcelory::data_center
