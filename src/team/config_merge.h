#pragma once

// Bringing a team configuration package into this workstation: the team name and operators, the
// customers, the SKUs with their stock, the customer prices, the match rules and the export profile.
// Every item is compared with the local one and recorded in a review (config_review.h); new items
// are taken, conflicts only when selected, the same items stay.
//
// One immediate transaction holds the whole merge. A dry run (no baseline) writes as an applying
// merge would, so the SKU checks already refuse a bad package, and rolls back; it answers the
// review and the baseline. Applying with that baseline refuses when anything compared changed
// since, or when the selection no longer names conflicts, and commits the team, SKUs, prices and
// the merged preferences, which wait under "pending_preferences" until the interface has stored
// them and acknowledged.

#include "common/json.h"
#include "team/config_records.h"
#include "team/identity.h"

#include <optional>
#include <string>
#include <vector>

namespace parcelory::team_config {

// Dry run: {"added", "unchanged", "conflicts", "teamChanged", "currentTeamName", "incomingTeamName",
// "changes", "baseline"}. Applying: {"preferences", "added", "unchanged", "kept", "updated",
// "teamChanged"}. Failures are CommandErrors and leave nothing of the merge behind.
json::Json merge_config(const team_exchange::Workstation& here, Preferences local, Config package,
                        const std::vector<std::string>& selection, const std::optional<json::Json>& baseline,
                        bool allow_team_change);

// The stored pending preferences, or nothing. "待应用配置损坏" when the row is not JSON.
std::optional<json::Json> pending(const storage::HistoryRepository& database);

// Deletes the pending preferences, if any. "无法确认配置应用" on failure.
void acknowledge(const storage::HistoryRepository& database);

// A customer number as compared for uniqueness: trimmed and lower-cased.
std::string customer_number_key(std::string_view code);

}  // namespace parcelory::team_config
