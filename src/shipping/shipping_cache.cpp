/*
 * Stores the gateway's subscription and template answers in three SQLite tables and builds one
 * JSON view from them. The token is first turned into an id by merchant_context_id; the saves file
 * rows under that id and load finds them by it. Both saves take the same path: refuse an empty id,
 * open a transaction, delete the rows being replaced, insert the new ones, stamp the time through
 * touch_meta, commit. load works from the tables alone and keeps no copy in memory between calls.
 */
#include "shipping/shipping_cache.h"

#include "common/command_error.h"
#include "common/digest.h"
#include "common/text.h"

#include <set>

namespace parcelory::shipping_cache {
namespace {

// The member rule of every column.
std::string member_text(const json::Json& value, const char* key) {
  // An array or scalar element has no members, so it reads as having no courier code and both
  // saves skip it.
  if (!value.is_object()) return "";
  const auto found = value.find(key);
  // Numbers are not converted: {"usageCount": 12} puts "" in its column, though the stored
  // subscription_json still holds the 12.
  if (found == value.end() || !found->is_string()) return "";
  return text::trim(found->get_ref<const std::string&>());
}

// load fills in this shape, so its callers find all four keys even when nothing is stored.
json::Json empty_view() {
  return {{"subscriptions", json::Json::array()},
          {"templates", json::Json::array()},
          {"subscriptionFetchedAtMs", nullptr},
          {"templateFetchedAtMs", nullptr}};
}

// SQL NULL becomes JSON null, which keeps a time that was not recorded apart from a stored 0.
json::Json optional_time(const storage::sql::Row& row, int column) {
  const auto time = row.optional_integer(column);
  return time ? json::Json(*time) : json::Json(nullptr);
}

}  // namespace

std::string merchant_context_id(const std::optional<std::string>& token) {
  if (!token) return "";
  const auto trimmed = text::trim(*token);
  if (trimmed.empty()) return "";
  // Trimming comes before hashing, so " abc " and "abc" share one context. Rows are looked up by
  // the exact id, so a change to the prefix, the length or the trimming would leave existing rows
  // unreachable.
  return "ctx-" + digest::sha256_hex(trimmed).substr(0, 16);
}

json::Json load(storage::Connection& db, std::string_view context_id) {
  if (context_id.empty()) return empty_view();
  auto view = empty_view();
  const std::string context(context_id);

  storage::sql::Query meta(
      db,
      "SELECT subscription_fetched_at_ms,template_fetched_at_ms FROM shipping_cache_meta WHERE merchant_context_id=?1",
      "无法读取缓存元数据");
  meta.bind(1, context);
  // No row means both times stay null from empty_view. A row can exist after just one kind of
  // save, so each column is tested for null on its own.
  if (meta.step()) {
    const auto row = meta.row();
    view["subscriptionFetchedAtMs"] = optional_time(row, 0);
    view["templateFetchedAtMs"] = optional_time(row, 1);
  }

  storage::sql::Query subscriptions(
      db, "SELECT subscription_json FROM shipping_subscriptions_cache WHERE merchant_context_id=?1 ORDER BY cp_code",
      "无法读取订购关系缓存");
  subscriptions.bind(1, context);
  // A reference into the view, so rows are appended in place. It stays valid because no key is
  // added to or removed from view afterwards.
  auto& subscription_list = view["subscriptions"];
  while (subscriptions.step()) {
    json::Json parsed;
    try {
      // Bad text comes back as a discarded value, while nesting beyond the limit throws. Either
      // way one row is dropped and the loop goes on, so a damaged entry does not cost the caller
      // the rest.
      parsed = json::parse_or_discarded(subscriptions.row().text_view(0));
    } catch (const json::DecodeError&) {
      continue;  // nested too deep: as unreadable as any other damaged text
    }
    if (!parsed.is_discarded()) subscription_list.push_back(std::move(parsed));
  }

  // One courier and waybill type can have several URLs; sorting by URL last gives them the same
  // order on every load.
  storage::sql::Query templates(
      db,
      "SELECT cp_code,standard_waybill_type,template_id,template_name,template_url,brand_code "
      "FROM shipping_templates_cache WHERE merchant_context_id=?1 "
      "ORDER BY cp_code,standard_waybill_type,template_url",
      "无法读取模板缓存");
  templates.bind(1, context);
  auto& template_list = view["templates"];
  while (templates.step()) {
    const auto row = templates.row();
    template_list.push_back({{"cpCode", row.text(0)},
                             {"standardWaybillType", row.text(1)},
                             {"templateId", row.text(2)},
                             {"templateName", row.text(3)},
                             {"templateUrl", row.text(4)},
                             {"brandCode", row.text(5)}});
  }
  return view;
}

void save_subscriptions(storage::Connection& db, std::string_view context_id,
                        const std::vector<json::Json>& subscriptions, std::int64_t fetched_at_ms) {
  if (context_id.empty()) throw CommandError("尚未配置商家授权 Token，无法缓存订购关系");
  const std::string context(context_id);
  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法更新订购关系缓存");
  // The whole context is cleared first, so couriers absent from the new list disappear. An empty
  // list therefore leaves no subscriptions but still records the time.
  storage::sql::Query(db, "DELETE FROM shipping_subscriptions_cache WHERE merchant_context_id=?1",
                      "无法清理旧订购关系缓存")
      .bind(1, context)
      .run();
  // Prepared once and run per element. Each round binds all 13 parameters again, so no value
  // carries over from the element before.
  storage::sql::Query insert(db,
                             "INSERT OR REPLACE INTO shipping_subscriptions_cache(merchant_context_id,cp_code,cp_name,"
                             "branch_code,branch_name,customer_code,resource_code,standard_waybill_type,usage_count,"
                             "status,send_address,subscription_json,fetched_at_ms) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                             "无法写入订购关系缓存");
  for (const auto& subscription : subscriptions) {
    const auto cp_code = member_text(subscription, "cpCode");
    if (cp_code.empty()) continue;
    insert.bind(1, context).bind(2, cp_code);
    // The keys below follow the column order of the INSERT: cpName goes to 3 and sendAddress to
    // 11, which is why the JSON text is bound at 12. Adding or moving a key means renumbering
    // these.
    int position = 3;
    for (const char* key : {"cpName", "branchCode", "branchName", "customerCode", "resourceCode", "standardWaybillType",
                            "usageCount", "status", "sendAddress"})
      insert.bind(position++, member_text(subscription, key));
    // By default dump throws on a string that is not valid UTF-8. The replace handler writes
    // U+FFFD instead, so one bad byte does not abort the whole save.
    insert.bind(12, subscription.dump(-1, ' ', false, json::Json::error_handler_t::replace))
        .bind(13, fetched_at_ms)
        .run();
  }
  // Runs before the commit, so the time and the rows it describes become visible together.
  touch_meta(db, context, "subscription", fetched_at_ms);
  transaction.commit("无法提交订购关系缓存");
}

void save_templates(storage::Connection& db, std::string_view context_id, const std::vector<json::Json>& templates,
                    std::int64_t fetched_at_ms) {
  if (context_id.empty()) throw CommandError("尚未配置商家授权 Token，无法缓存标准模板");
  const std::string context(context_id);
  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法更新模板缓存");
  // The couriers are gathered first so that every delete precedes every insert. With two templates
  // of one courier, deleting inside the insert loop would erase the first when the second arrived.
  std::set<std::string> couriers;
  for (const auto& entry : templates)
    if (auto cp_code = member_text(entry, "cpCode"); !cp_code.empty()) couriers.insert(std::move(cp_code));
  storage::sql::Query remove(db, "DELETE FROM shipping_templates_cache WHERE merchant_context_id=?1 AND cp_code=?2",
                             "无法清理旧模板缓存");
  // A courier is cleared even if none of its entries has a URL. An empty list deletes nothing and
  // just moves the time.
  for (const auto& cp_code : couriers) remove.bind(1, context).bind(2, cp_code).run();
  storage::sql::Query insert(db,
                             "INSERT OR REPLACE INTO shipping_templates_cache(merchant_context_id,cp_code,"
                             "standard_waybill_type,template_id,template_name,template_url,brand_code,fetched_at_ms) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
                             "无法写入模板缓存");
  for (const auto& entry : templates) {
    const auto cp_code = member_text(entry, "cpCode");
    const auto template_url = member_text(entry, "templateUrl");
    if (cp_code.empty() || template_url.empty()) continue;
    insert.bind(1, context)
        .bind(2, cp_code)
        .bind(3, member_text(entry, "standardWaybillType"))
        .bind(4, member_text(entry, "templateId"))
        .bind(5, member_text(entry, "templateName"))
        .bind(6, template_url)
        .bind(7, member_text(entry, "brandCode"))
        .bind(8, fetched_at_ms)
        .run();
  }
  touch_meta(db, context, "template", fetched_at_ms);
  transaction.commit("无法提交模板缓存");
}

// An upsert that sets a single column, so saving templates leaves the subscription time alone and
// the reverse. SQL parameters cannot stand for column names, hence two whole statements.
void touch_meta(storage::Connection& db, std::string_view context_id, std::string_view kind,
                std::int64_t fetched_at_ms) {
  // The column comes from this fixed pair, never from the caller's text.
  const char* statement =
      kind == "template"
          ? "INSERT INTO shipping_cache_meta(merchant_context_id,template_fetched_at_ms) VALUES(?1,?2) "
            "ON CONFLICT(merchant_context_id) DO UPDATE SET template_fetched_at_ms=excluded.template_fetched_at_ms"
          : "INSERT INTO shipping_cache_meta(merchant_context_id,subscription_fetched_at_ms) VALUES(?1,?2) "
            "ON CONFLICT(merchant_context_id) DO UPDATE SET "
            "subscription_fetched_at_ms=excluded.subscription_fetched_at_ms";
  storage::sql::Query(db, statement, "无法记录缓存同步时间")
      .bind(1, std::string(context_id))
      .bind(2, fetched_at_ms)
      .run();
}

// One transaction covers the three deletes, so lists and times cannot be left out of step by a
// failure halfway.
void clear_all(storage::Connection& db) {
  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法清理发货缓存");
  storage::sql::exec(db,
                     "DELETE FROM shipping_cache_meta; DELETE FROM shipping_subscriptions_cache; "
                     "DELETE FROM shipping_templates_cache;",
                     "无法清理发货缓存");
  transaction.commit("无法提交发货缓存清理");
}

}  // namespace parcelory::shipping_cache
