#include "orders/match_skus.h"

#include "common/command_error.h"
#include "orders/formal_update.h"
#include "storage/record.h"
#include "storage/sql.h"

namespace parcelory::data_center {
namespace {

using storage::Transaction;
using storage::sql::Query;

constexpr const char* kUnreadable = "无法读取待匹配订单";
constexpr const char* kDamagedOrder = "正式订单内容损坏";

struct Rebinding {
  std::string id;
  std::string sku_id;
};

// The stored record as the record type, with the row's id and the new SKU; `stored` is left as
// parsed, for the merge. A record saved before the quality check has no status of its own: it
// keeps the row's ("unknown") instead of losing it.
storage::record::RecordSnapshot rematched(json::Json& stored, const Rebinding& change,
                                          const std::string& quality_status) {
  if (!stored.is_object()) throw CommandError(kDamagedOrder);
  // Decoded under the row's id; the stored id, or its absence, is what the merge keeps.
  std::optional<json::Json> own_id;
  if (const auto found = stored.find("id"); found != stored.end()) own_id = std::move(*found);
  stored["id"] = change.id;
  storage::record::RecordSnapshot record;
  try {
    record = storage::record::decode_record(stored);
  } catch (const json::DecodeError&) {
    throw CommandError(kDamagedOrder);
  }
  if (own_id) {
    stored["id"] = std::move(*own_id);
  } else {
    stored.erase("id");
  }
  const auto status = stored.find("qualityStatus");
  if (status == stored.end() || !status->is_string()) record.quality_status = quality_status;
  record.warehouse_sku_id = change.sku_id;
  return record;
}

json::Json parsed_record(const std::string& record_json) {
  try {
    return json::parse_or_discarded(record_json);
  } catch (const json::DecodeError&) {
    throw CommandError(kDamagedOrder);
  }
}

}  // namespace

json::Json to_json(const MatchSummary& summary) {
  return {{"total", summary.total}, {"matched", summary.matched}, {"updated", summary.updated}};
}

MatchSummary match_skus(storage::Connection& db, const Filter& filter, const std::vector<matching::MatchRule>& rules,
                        const Clock& clock) {
  const auto where = filter_where(filter);
  Transaction tx(db, Transaction::Immediate, "无法批量匹配仓库规格");
  const matching::SpecMatcher matcher(matching::load_enabled_skus(db), rules);

  // Every order is matched before the first is rewritten; only the changed ones are read whole.
  MatchSummary summary;
  std::vector<Rebinding> changes;
  {
    Query select(db, "SELECT r.id,r.original_spec,r.warehouse_sku_id FROM data_center_records r WHERE " + where.text,
                 kUnreadable);
    try {
      bind_values(select.statement(), where.values);
    } catch (const SQLite::Exception&) {
      throw CommandError(kUnreadable);
    }
    while (select.step()) {
      const auto row = select.row();
      ++summary.total;
      auto sku = matcher.match(row.text(1));
      if (!sku) continue;
      ++summary.matched;
      if (*sku != row.text(2)) changes.push_back({row.text(0), std::move(*sku)});
    }
  }

  // Rewriting tens of thousands of orders touches most pages of the order table and its indexes;
  // with the default page cache each would be read, spilled to the log and read again.
  if (changes.size() > 500) storage::sql::exec(db, "PRAGMA cache_size=-262144", "无法批量匹配仓库规格");
  FormalUpdater updater(db, clock::since_epoch_ms(clock));
  for (const auto& change : changes) {
    auto stored = updater.read(change.id, kUnreadable);
    stored.parsed_record = parsed_record(stored.record_json);
    const auto record = rematched(*stored.parsed_record, change, stored.quality_status);
    updater.apply(record, std::move(stored));
    ++summary.updated;
  }
  updater.finish();
  tx.commit("无法提交批量匹配");
  return summary;
}

}  // namespace parcelory::data_center
