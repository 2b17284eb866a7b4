#pragma once

// The one-shot customer snapshot migration. Databases from before customers had codes carry each
// row's stable customer id but not the customer's current code and name, and finance widgets
// filtered customers by display name. The customer list lives only in the interface, which hands
// it over at every start and after a backup restore; the first call writes the snapshots and sets
// the flag "customer_snapshots_v17_completed", later calls do nothing.
//
//   step  what                                     tables
//   1     business widgets' customer filters        finance_dashboard_widgets (names -> ids,
//         become customer_id filters                looked up in export_business_items)
//   2     code and name of each customer's rows     batch_records, export_items,
//                                                  export_business_items, team_business_items
//   3     formal orders: both JSON snapshots and    data_center_records
//         the two customer columns
//   4     the saved workbench records               workspace_state
//   5     the flag                                  history_meta
//
// It is one transaction: a failure anywhere leaves every table as it was and the flag unset, so
// the next start tries again. It writes tables other modules own; like the schema migrations it
// is the one place that reshapes data across them, and only once per database.

#include "common/json.h"
#include "storage/db.h"

#include <string>
#include <vector>

namespace parcelory::history::customer_migration {

struct Customer {
  std::string id;
  std::string customer_code;
  std::string customer_name;  // the list entry's alias, else its name
};

inline constexpr const char* kFlag = "customer_snapshots_v17_completed";
// The filter value of a customer filter whose names match no customer with business lines.
inline constexpr const char* kUnresolvedCustomer = "legacy-unresolved-customer";

// Fills one record's customer snapshot (`customerCode`, and `customerName` unless the record has
// its own sender alias) from the first customer whose id is the record's `customerId`. Anything
// that is not such a record is left alone.
void enrich_json(json::Json& record, const std::vector<Customer>& customers);

// Runs the migration; returns at once when the flag is set.
void migrate(const storage::HistoryRepository& repository, const std::vector<Customer>& customers);

}  // namespace parcelory::history::customer_migration

namespace parcelory::json {

// An object (unknown keys ignored) or an array of the three texts in order.
template <>
struct Decoder<history::customer_migration::Customer> {
  static history::customer_migration::Customer decode(const Json& value);
};

}  // namespace parcelory::json
