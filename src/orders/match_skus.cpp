#include "orders/match_skus.h"

#include "common/command_error.h"
#include "orders/formal_update.h"
#include "storage/record.h"
#include "storage/sql.h"

#include <exception>
#include <memory>

namespace parcelory::data_center {
namespace {

using storage::Connection;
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

namespace {

constexpr const char* kFailed = "无法批量匹配仓库规格";

// What a run works out before it writes: the summary and the merge of every order that moves, in
// order, up to the first order that could not be worked out, whose failure comes after them.
struct Plan {
  MatchSummary summary;
  std::vector<PreparedUpdate> updates;
  std::exception_ptr failure;
};

Plan plan_run(Connection& db, const Filter& filter, const std::vector<matching::MatchRule>& rules,
              FormalUpdater& updater) {
  const auto where = filter_where(filter);
  const matching::SpecMatcher matcher(matching::load_enabled_skus(db), rules);

  // Every order is matched before the first is worked out; only the changed ones are read whole.
  Plan plan;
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
      ++plan.summary.total;
      auto sku = matcher.match(row.text(1));
      if (!sku) continue;
      ++plan.summary.matched;
      if (*sku != row.text(2)) changes.push_back({row.text(0), std::move(*sku)});
    }
  }

  // Rewriting tens of thousands of orders touches most pages of the order table and its indexes;
  // with the default page cache each would be read, spilled to the log and read again.
  if (changes.size() > 500) storage::sql::exec(db, "PRAGMA cache_size=-262144", kFailed);
  plan.updates.reserve(changes.size());
  for (const auto& change : changes) {
    try {
      auto stored = updater.read(change.id, kUnreadable);
      stored.parsed_record = parsed_record(stored.record_json);
      const auto record = rematched(*stored.parsed_record, change, stored.quality_status);
      plan.updates.push_back(updater.prepare(record, std::move(stored)));
    } catch (...) {
      plan.failure = std::current_exception();
      break;
    }
  }
  return plan;
}

}  // namespace

MatchSummary match_skus(storage::Connection& db, const Filter& filter, const std::vector<matching::MatchRule>& rules,
                        const Clock& clock) {
  const auto now_ms = clock::since_epoch_ms(clock);
  // The run is worked out in a read transaction and written under the write lock only when no
  // other connection committed in between, so the lock is held for the writes alone; otherwise it
  // is worked out again under the lock. Either way it is the run over the orders as they stand
  // when the lock is taken.
  std::unique_ptr<FormalUpdater> updater;
  Plan plan;
  std::int64_t version = 0;
  {
    Transaction read(db, Transaction::Deferred, kFailed);
    version = storage::sql::data_version(db, kFailed);
    updater = std::make_unique<FormalUpdater>(db, now_ms);
    plan = plan_run(db, filter, rules, *updater);
    read.commit(kFailed);
  }
  Transaction tx(db, Transaction::Immediate, kFailed);
  if (storage::sql::data_version(db, kFailed) != version) {
    updater = std::make_unique<FormalUpdater>(db, now_ms);
    plan = plan_run(db, filter, rules, *updater);
  }
  for (const auto& update : plan.updates) {
    updater->write(update);
    ++plan.summary.updated;
  }
  if (plan.failure) std::rethrow_exception(plan.failure);
  updater->finish();
  tx.commit("无法提交批量匹配");
  return plan.summary;
}

}  // namespace parcelory::data_center
