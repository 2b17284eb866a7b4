/*
 * Folds a decoded package into the local team, customers, SKUs, prices, rules and export profile;
 * the dry run and the applying run share one path until the baseline is built. Items pass through
 * one Review, which records them and decides whether the incoming value is taken. The order
 * matters: customers come before prices, and SKUs before both prices and rules, because SKU
 * matching fills the map from package ids to local ids that the later steps look up. SKUs and
 * prices are written along the way, while customers, rules and the profile gather in a working
 * copy stored at the end.
 */
#include "team/config_merge.h"

#include "common/command_error.h"
#include "common/text.h"
#include "storage/sql.h"
#include "team/config_package.h"
#include "team/config_review.h"
#include "team/team_summary.h"
#include "warehouse/sender_prices.h"
#include "warehouse/sku_store.h"

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace parcelory::team_config {

using json::Json;

namespace {

constexpr const char* kPendingKey = "pending_preferences";

// Folds only A to Z, so "ab-1" equals "AB-1", while bytes outside ASCII have to match exactly.
bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string sender_label(const Sender& sender) {
  return sender.customer_alias.empty() ? sender.name : sender.customer_alias;
}

std::int64_t listed_integer(const Json& sku, const char* key, const char* damaged) {
  const auto it = sku.find(key);
  if (it == sku.end() || !it->is_number_integer()) throw CommandError(damaged);
  // is_number_integer also accepts unsigned values, so one above the signed maximum is refused
  // before the conversion could turn it negative.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw CommandError(damaged);
  return it->get<std::int64_t>();
}

std::optional<std::int64_t> stored_price(storage::Connection& db, const std::string& sender_id,
                                         const std::string& sku_id) {
  storage::sql::Query select(
      db, "SELECT agent_price_cents FROM warehouse_sender_prices WHERE sender_id=?1 AND sku_id=?2", "无法读取客户价格");
  select.bind(1, sender_id).bind(2, sku_id);
  // No row means the customer has no price for this SKU, which is not the same as a stored price
  // of 0.
  if (!select.step()) return std::nullopt;
  return select.row("无法读取客户价格").integer(0);
}

// The package's price and time, under the resolved customer and SKU.
void write_price(storage::Connection& db, const std::string& sender_id, const std::string& sku_id, const Price& price) {
  try {
    warehouse::set_sender_price_connection(db, sender_id, sku_id, price.agent_price_cents, price.updated_at_ms);
  } catch (const CommandError&) {
    throw CommandError("无法合并客户价格");
  }
}

// Holds the amount without its time, so a package price that differs only in updated_at_ms
// compares as the same.
Json price_value(std::int64_t cents) { return {{"agentPriceCents", cents}}; }

}  // namespace

std::string customer_number_key(std::string_view code) { return text::to_lower(text::trim(code)); }

// A damaged row also stops merge_config, which calls this before opening its transaction;
// acknowledge can still clear the row because it deletes without parsing.
std::optional<Json> pending(const storage::HistoryRepository& database) {
  auto db = database.connection();
  const auto stored = team_exchange::get_setting(db, kPendingKey);
  if (!stored) return std::nullopt;
  try {
    return json::parse(*stored);
  } catch (const json::DecodeError&) {
    throw CommandError("待应用配置损坏");
  }
}

void acknowledge(const storage::HistoryRepository& database) {
  auto db = database.connection();
  team_exchange::delete_setting(db, kPendingKey, "无法确认配置应用");
}

Json merge_config(const team_exchange::Workstation& here, Preferences local, Config package,
                  const std::vector<std::string>& selection, const std::optional<Json>& baseline,
                  bool allow_team_change) {
  validate(local);
  if (pending(here.database)) throw CommandError("上次配置尚未应用完成，请先刷新后重试");
  auto db = here.database.connection();
  const bool applying = baseline.has_value();
  // Legacy export lines get their origin under the current team before the team can change.
  if (applying) team_exchange::items(here.database);
  // A first read's default team is kept, as every identity read keeps it. Rolled back with a dry
  // run, it would come back under another id at the confirmation and never match the baseline.
  team_exchange::team(db);
  // Immediate mode takes the write lock up front, so no other connection can change the compared
  // rows between here and the commit.
  storage::Transaction transaction(db, storage::Transaction::Immediate, "无法开始配置导入");

  const team_exchange::Team original = team_exchange::team(db);
  team_exchange::Team team = original;
  const bool team_changed = package.team.team_id != original.team_id;
  if (applying && !allow_team_change && team_changed) throw CommandError("请明确确认加入文件中的团队，当前配置未改动");

  Review review;
  review.selected.insert(selection.begin(), selection.end());

  // A different team id brings its name along without a review entry; the name is offered as a
  // choice only when both sides are the same team.
  if (team_changed) {
    team.team_id = package.team.team_id;
    team.team_name = package.team.team_name;
  } else if (review.choose("team-name", "团队名称", Json{{"teamName", original.team_name}},
                           Json{{"teamName", package.team.team_name}})) {
    team.team_name = package.team.team_name;
  }

  for (const auto& incoming : package.team.operators) {
    const auto key = "operator:" + incoming.operator_id;
    const auto label = "员工：" + incoming.operator_name + "（" + incoming.employee_no + "）";
    auto found = team.operators.end();
    // Either the id or the employee number finds a local operator. With local A/001, an incoming
    // A/002 is a change to review, while an incoming B/001 stops the import because one number
    // would stand for two identities.
    for (auto it = team.operators.begin(); it != team.operators.end(); ++it)
      if (it->operator_id == incoming.operator_id || it->employee_no == incoming.employee_no) {
        found = it;
        break;
      }
    if (found == team.operators.end()) {
      review.choose(key, label, std::nullopt, value(incoming));
      team.operators.push_back(incoming);
    } else if (found->operator_id != incoming.operator_id) {
      throw CommandError("员工号 " + incoming.employee_no +
                         " 对应不同员工身份，不能仅凭姓名或员工号合并。请先核对两台电脑的员工配置；本次未写入配置。");
    } else if (review.choose(key, label, value(*found), value(incoming))) {
      *found = incoming;
    }
  }
  // Checks the merged list as a whole, since operators taken one at a time can clash with those
  // already there.
  team_exchange::validate_operators(team.operators);

  const std::string active = team_exchange::get_setting(db, "operator:" + here.device_id()).value_or("");
  // Captured before the move below, because the baseline needs the preferences as they came in.
  const Json local_value = value(local);
  Preferences working = std::move(local);

  std::set<std::string> package_senders;
  for (const auto& incoming : package.preferences.senders) {
    package_senders.insert(incoming.id);
    const auto key = "sender:" + incoming.id;
    const auto label = "客户：" + sender_label(incoming);
    auto found = working.senders.end();
    for (auto it = working.senders.begin(); it != working.senders.end(); ++it)
      if (it->id == incoming.id) {
        found = it;
        break;
      }
    // A customer with an unknown id is added whatever choose returns; the call is there for the
    // record.
    if (found == working.senders.end()) {
      review.choose(key, label, std::nullopt, value(incoming));
      working.senders.push_back(incoming);
    } else if (review.choose(key, label, value(*found), value(incoming))) {
      *found = incoming;
    }
  }
  {
    // Numbers are compared after the merge, because two lists that are unique alone can clash
    // together. " A01" and "a01" share the key "a01"; customers without a number are left out.
    std::set<std::string> numbers;
    for (const auto& sender : working.senders) {
      auto number = customer_number_key(sender.customer_code);
      if (!number.empty() && !numbers.insert(std::move(number)).second)
        throw CommandError("团队配置存在不同客户使用同一编号，请先调整编号再导入；没有合并客户或写入数据");
    }
  }

  // Taken before this merge saves any SKU, so package items are matched against the earlier local
  // rows and not against each other.
  const Json listed = Json(warehouse::list_skus_connection(db));
  std::map<std::string, std::string> sku_map;
  std::set<std::string> package_codes, package_ids, resolved_ids;
  for (auto& sku : package.skus) {
    const auto written_id = sku.id;
    if (!package_codes.insert(customer_number_key(sku.sku_code)).second || !package_ids.insert(written_id).second)
      throw CommandError("配置包 SKU 编码或 ID 重复");
    const auto trimmed_code = text::trim(sku.sku_code);
    const Json* match = nullptr;
    // The scan goes on after a hit to find a second one. An incoming S1/"ab" with local rows
    // S1/"xy" and S2/"AB" hits both and is refused; a single row matching by id and code counts
    // once.
    for (const auto& candidate : listed) {
      const auto id = candidate.find("id");
      const auto code = candidate.find("skuCode");
      const bool same_id = id != candidate.end() && id->is_string() && id->get<std::string>() == written_id;
      const bool same_code =
          code != candidate.end() && code->is_string() && ascii_case_equal(code->get<std::string>(), trimmed_code);
      if (!same_id && !same_code) continue;
      if (match) throw CommandError("SKU ID 与编码分别指向不同货品，未导入任何配置");
      match = &candidate;
    }
    if (match) {
      const auto id = match->find("id");
      if (id == match->end() || !id->is_string()) throw CommandError("SKU 身份损坏");
      // Taking over the local id makes the save address the existing row, and the map below
      // carries that id to prices and rules.
      sku.id = id->get<std::string>();
      // Format version 1 does not bring stock in: a matched SKU keeps its local quantity and a new
      // one starts at 0. Version 2 uses the package's quantity.
      if (package.format_version == 1) sku.stock_quantity = listed_integer(*match, "stockQuantity", "SKU 库存损坏");
      sku.created_at_ms = listed_integer(*match, "createdAtMs", "SKU 时间损坏");
    } else if (package.format_version == 1) {
      sku.stock_quantity = 0;
    }
    // Distinct package ids can still meet here. With a local S1/"AB", an incoming S1/"x" matches
    // by id and an incoming S2/"AB" by code, so both resolve to S1.
    if (!resolved_ids.insert(sku.id).second)
      throw CommandError("文件中多个货品指向同一本机 SKU，请先核对编码，当前配置未改动");
    sku_map[written_id] = sku.id;
    const auto label = "商品：" + sku.product_short_name + " / " + sku.spec_name + "（" + sku.sku_code + "）";
    const std::optional<Json> current = match ? std::optional<Json>(*match) : std::nullopt;
    if (review.choose("sku:" + written_id, label, current, value(sku))) warehouse::save_sku_connection(db, sku);
  }

  std::set<std::pair<std::string, std::string>> price_pairs;
  for (const auto& price : package.prices) {
    // The customer must be in the package itself; one known only locally is not enough.
    if (!package_senders.contains(price.sender_id)) throw CommandError("客户专属价格引用了缺失客户");
    const auto resolved = sku_map.find(price.sku_id);
    if (resolved == sku_map.end()) throw CommandError("客户专属价格引用了缺失 SKU");
    const auto& sender_id = price.sender_id;
    const auto& sku_id = resolved->second;
    if (!price_pairs.emplace(sender_id, sku_id).second) throw CommandError("客户专属价格关系重复，未导入任何配置");
    if (price.agent_price_cents < 0 || price.agent_price_cents > 1'000'000'000) throw CommandError("客户价格无效");
    const auto stored = stored_price(db, sender_id, sku_id);
    std::string customer, code;
    for (const auto& sender : working.senders)
      if (sender.id == sender_id) {
        customer = sender_label(sender);
        break;
      }
    // package.skus already carries the resolved ids, so the local id is the right one to compare.
    for (const auto& sku : package.skus)
      if (sku.id == sku_id) {
        code = sku.sku_code;
        break;
      }
    const std::optional<Json> current = stored ? std::optional<Json>(price_value(*stored)) : std::nullopt;
    // The review key keeps the package's SKU id, while the write uses the resolved one.
    if (review.choose("price:" + price.sender_id + ":" + price.sku_id, "客户价格：" + customer + " / " + code, current,
                      price_value(price.agent_price_cents)))
      write_price(db, sender_id, sku_id, price);
  }

  for (auto rule : package.preferences.rules) {
    const auto resolved = sku_map.find(rule.sku_id);
    if (resolved == sku_map.end()) throw CommandError("匹配规则引用了缺失 SKU");
    rule.sku_id = resolved->second;
    const auto key = "rule:" + rule.id;
    const auto label = "匹配规则：" + rule.name;
    auto found = working.rules.end();
    // Besides the id, the same SKU with identical groups counts as the same rule, so a rule
    // created separately on both sides is not added twice.
    for (auto it = working.rules.begin(); it != working.rules.end(); ++it)
      if (it->id == rule.id || (it->sku_id == rule.sku_id && it->groups == rule.groups)) {
        found = it;
        break;
      }
    if (found == working.rules.end()) {
      review.choose(key, label, std::nullopt, value(rule));
      working.rules.push_back(std::move(rule));
    } else if (review.choose(key, label, value(*found), value(rule))) {
      // The local id survives the replacement when the match came from SKU and groups.
      rule.id = found->id;
      *found = std::move(rule);
    }
  }

  if (review.choose("export-profile", "Excel 导出模板", value(working.export_profile),
                    value(package.preferences.export_profile)))
    working.export_profile = package.preferences.export_profile;

  // The limits apply again to the sum: 60 local rules plus 60 unrelated incoming ones make 120,
  // above the limit of 100.
  validate(working);

  // Built from the state before the merge, so a dry run and a later applying run agree as long as
  // nothing local changed.
  Json now_baseline = {{"team", team_exchange::to_json(original)},
                       {"active", active},
                       {"local", local_value},
                       {"entries", review.baseline}};

  if (!applying) {
    try {
      db.exec("ROLLBACK");
    } catch (const std::exception&) {
      throw CommandError("无法结束配置预览");
    }
    return {{"added", review.added},
            {"unchanged", review.unchanged},
            {"conflicts", review.kept},
            {"teamChanged", team_changed},
            {"currentTeamName", original.team_name},
            {"incomingTeamName", package.team.team_name},
            {"changes", review.entries},
            {"baseline", std::move(now_baseline)}};
  }

  // SKUs and prices have been written by now, but the transaction is still open, so a refusal here
  // or below does not commit them.
  if (!same_json(now_baseline, *baseline))
    throw CommandError("预览后本机配置已变化，未写入任何配置。请重新选择文件查看最新差异");
  std::set<std::string> conflicts;
  for (const auto& entry : review.entries)
    if (entry["kind"] == "conflict") conflicts.insert(entry["key"].get<std::string>());
  // A selected key must name a conflict found in this run, so taken conflicts have to keep that
  // kind in the review entries.
  for (const auto& key : review.selected)
    if (!conflicts.contains(key)) throw CommandError("所选配置项已变化，请重新预览");

  std::string team_text;
  try {
    team_text = team_exchange::encode_team(team);
  } catch (const std::exception&) {
    throw CommandError("团队编码失败");
  }
  // Team and pending preferences share the transaction with the SKU and price writes, so they are
  // committed together.
  team_exchange::put_setting(db, "team", team_text);
  team_exchange::put_setting(db, kPendingKey, write_compact(working));
  transaction.commit("无法提交配置导入");
  return {{"preferences", value(working)}, {"added", review.added},     {"unchanged", review.unchanged},
          {"kept", review.kept},           {"updated", review.updated}, {"teamChanged", team_changed}};
}

}  // namespace parcelory::team_config
