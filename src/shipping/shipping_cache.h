#pragma once

// The shipping cache: the last subscription list and the last standard-template lists that the
// logistics gateway answered, each with its fetch time, filed under the merchant context of the
// token they were fetched with. Only the current context's entries are read; entries of other
// contexts stay until the whole cache is emptied (which storing or clearing the token does).
// Nothing bounds or expires it.
//
//   operation           writes                                              fails with
//   load                nothing                                             "无法读取缓存元数据",
//   "无法读取订购关系缓存",
//                                                                           "无法读取模板缓存"
//   save_subscriptions  the context's whole subscription list, its time     "无法更新订购关系缓存",
//   "无法清理旧订购关系缓存",
//                                                                           "无法写入订购关系缓存",
//                                                                           "无法提交订购关系缓存"
//   save_templates      the templates of the couriers in the list, its time "无法更新模板缓存", "无法清理旧模板缓存",
//                                                                           "无法写入模板缓存", "无法提交模板缓存"
//   touch_meta          one fetch time of the context                       "无法记录缓存同步时间"
//   clear_all           every row of the three tables                       "无法清理发货缓存", "无法提交发货缓存清理"
//
// Each save is one transaction, so a failure leaves the tables as they were and a reader sees
// the old or the new list, never half of one. Columns are filled by the member rule: a member
// that is a JSON string, trimmed; anything else is "".

#include "common/json.h"
#include "storage/sql.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::shipping_cache {

// "ctx-" and the first 16 lower-case hex digits of the SHA-256 of the trimmed token; "" for no
// token or a blank one.
std::string merchant_context_id(const std::optional<std::string>& token);

// {subscriptions, templates, subscriptionFetchedAtMs, templateFetchedAtMs}: the stored
// subscription objects by courier code (texts that no longer parse left out), the templates by
// courier code, waybill type and URL, and the two times (null when never stored). The empty
// context answers the empty view without reading anything.
json::Json load(storage::Connection& db, std::string_view context_id);

// Replaces the context's subscriptions with the elements that have a courier code (a later one
// of the same code wins) and records the time. Refuses the empty context.
void save_subscriptions(storage::Connection& db, std::string_view context_id,
                        const std::vector<json::Json>& subscriptions, std::int64_t fetched_at_ms);

// Replaces the context's templates of every courier code in the list with the elements that have
// a code and a URL (a later one of the same key wins), keeps those of other couriers, and
// records the time. Refuses the empty context.
void save_templates(storage::Connection& db, std::string_view context_id, const std::vector<json::Json>& templates,
                    std::int64_t fetched_at_ms);

// Sets the context's template time for the kind "template", its subscription time for any other.
void touch_meta(storage::Connection& db, std::string_view context_id, std::string_view kind,
                std::int64_t fetched_at_ms);

// Empties the cache of every context.
void clear_all(storage::Connection& db);

}  // namespace parcelory::shipping_cache
