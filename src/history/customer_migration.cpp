#include "history/customer_migration.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace parcelory::history::customer_migration {
namespace {

using json::Json;
using storage::Connection;
using storage::sql::Query;

// The first customer of each id, for lookups over many records.
class CustomerIndex {
 public:
  explicit CustomerIndex(const std::vector<Customer>& customers) {
    for (const auto& customer : customers) by_id_.try_emplace(customer.id, &customer);
  }
  const Customer* find(const std::string& id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, const Customer*> by_id_;
};

void enrich(Json& record, const CustomerIndex& customers) {
  if (!record.is_object()) return;
  const auto id = record.find("customerId");
  if (id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return;
  const Customer* customer = customers.find(id->get_ref<const std::string&>());
  if (!customer) return;
  record["customerCode"] = customer->customer_code;
  const auto alias = record.find("senderCustomerAlias");
  const bool has_alias = alias != record.end() && alias->is_string() && !alias->get_ref<const std::string&>().empty();
  if (!has_alias && !customer->customer_name.empty()) record["customerName"] = customer->customer_name;
}

// Compact JSON; keys come out in ascending order because the object type is sorted.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); }

Json parse_stored(const std::string& text, const char* damaged) {
  try {
    return json::parse(text);
  } catch (const json::DecodeError&) {
    throw CommandError(damaged);
  }
}

std::string text_member(const Json& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

bool is_business_widget(const Json& config) {
  if (!config.is_object()) return true;
  const auto source = config.find("dataSource");
  return source == config.end() || !source->is_string() || source->get_ref<const std::string&>() == "business";
}

// The customer ids whose business lines carry `name` as their id, alias or (without alias) sender name.
void add_customer_ids(Query& lookup, const std::string& name, std::set<std::string>& ids) {
  lookup.reset();
  lookup.bind(1, name);
  while (lookup.step()) ids.insert(lookup.row("客户筛选读取失败").text(0));
}

// Turns the widget's customer filters into customer_id filters; true when one changed.
bool remap_customer_filters(Json& config, Query& lookup) {
  if (!config.is_object()) return false;
  const auto filters = config.find("filters");
  if (filters == config.end() || !filters->is_array()) return false;
  bool changed = false;
  for (auto& filter : *filters) {
    if (!filter.is_object()) continue;
    const auto dimension = filter.find("dimension");
    if (dimension == filter.end() || *dimension != "customer") continue;
    std::set<std::string> ids;
    const auto values = filter.find("values");
    if (values != filter.end() && values->is_array()) {
      for (const auto& value : *values)
        if (value.is_string()) add_customer_ids(lookup, value.get<std::string>(), ids);
    }
    filter["values"] = ids.empty() ? Json::array({kUnresolvedCustomer}) : Json(ids);
    filter["dimension"] = "customer_id";
    changed = true;
  }
  return changed;
}

void migrate_widget_filters(Connection& db) {
  struct Widget {
    std::string id;
    std::string config;
  };
  std::vector<Widget> widgets;
  {
    Query select(db, "SELECT id,config_json FROM finance_dashboard_widgets", "无法读取旧客户筛选");
    while (select.step()) {
      const auto row = select.row("旧客户筛选读取失败");
      widgets.push_back({row.text(0), row.text(1)});
    }
  }
  Query lookup(db,
               "SELECT DISTINCT customer_id FROM export_business_items WHERE customer_id<>'' AND (customer_id=?1 OR "
               "CASE WHEN sender_customer_alias<>'' THEN sender_customer_alias ELSE sender_name END=?1)",
               "无法迁移旧客户筛选");
  Query update(db, "UPDATE finance_dashboard_widgets SET config_json=?2 WHERE id=?1", "无法保存客户筛选迁移");
  for (const auto& widget : widgets) {
    Json config = parse_stored(widget.config, "旧驾驶舱配置损坏");
    // A configuration that is neither an object nor null has no filters to remap; it is left
    // exactly as stored rather than blocking every customer's history on one damaged widget.
    if (!is_business_widget(config) || !remap_customer_filters(config, lookup)) continue;
    update.bind(1, widget.id).bind(2, compact(config));
    update.run();
  }
}

void check_customer_ids(const std::vector<Customer>& customers) {
  std::unordered_set<std::string_view> seen;
  for (const auto& customer : customers) {
    if (customer.id.empty() || !seen.insert(customer.id).second)
      throw CommandError("客户 ID 缺失或重复，不能迁移历史");
  }
}

void migrate_history_rows(Connection& db, const std::vector<Customer>& customers) {
  check_customer_ids(customers);
  static constexpr const char* kTables[] = {"batch_records", "export_items", "export_business_items",
                                            "team_business_items"};
  for (const char* table : kTables) {
    Query update(db,
                 std::string("UPDATE ") + table +
                     " SET customer_code=?2,customer_name=CASE WHEN sender_customer_alias<>'' THEN "
                     "sender_customer_alias WHEN ?3<>'' THEN ?3 ELSE customer_name END WHERE customer_id=?1",
                 "无法补充历史客户快照");
    for (const auto& customer : customers) {
      update.bind(1, customer.id).bind(2, customer.customer_code).bind(3, customer.customer_name);
      update.run();
    }
  }
}

// Every formal order is rewritten, in pages by rowid so a large table is never held in memory.
void migrate_formal_orders(Connection& db, const CustomerIndex& customers) {
  constexpr int kPage = 512;
  struct Order {
    std::string id;
    std::string record;
    std::string original;
  };
  Query select(db,
               "SELECT rowid,id,record_json,original_saved_record_json FROM data_center_records WHERE rowid>?1 "
               "ORDER BY rowid LIMIT ?2",
               "无法读取旧正式订单");
  Query update(db,
               "UPDATE data_center_records SET customer_code=?2,customer_name=?3,record_json=?4,"
               "original_saved_record_json=?5 WHERE id=?1",
               "无法保存旧正式订单客户");
  std::int64_t after = 0;
  std::vector<Order> page;
  for (;;) {
    page.clear();
    select.reset();
    select.bind(1, after).bind(2, kPage);
    while (select.step()) {
      const auto row = select.row("旧正式订单读取失败");
      after = row.integer(0);
      page.push_back({row.text(1), row.text(2), row.text(3)});
    }
    for (const auto& order : page) {
      Json record = parse_stored(order.record, "旧正式订单快照损坏");
      Json original = parse_stored(order.original, "旧原始订单快照损坏");
      enrich(record, customers);
      enrich(original, customers);
      update.bind(1, order.id)
          .bind(2, text_member(record, "customerCode"))
          .bind(3, text_member(record, "customerName"))
          .bind(4, compact(record))
          .bind(5, compact(original));
      update.run();
    }
    if (page.size() < static_cast<std::size_t>(kPage)) return;
  }
}

void migrate_workspace(Connection& db, const CustomerIndex& customers) {
  std::string stored;
  {
    Query select(db, "SELECT records_json FROM workspace_state WHERE singleton_id=1", "无法读取旧工作台");
    if (!select.step()) return;
    const auto row = select.row("无法读取旧工作台");
    if (row.is_null(0)) return;
    stored = row.text(0);
  }
  Json records = parse_stored(stored, "旧工作台快照损坏");
  if (!records.is_array()) throw CommandError("旧工作台快照损坏");
  for (auto& record : records) enrich(record, customers);
  std::string encoded;
  try {
    encoded = compact(records);
  } catch (const Json::exception&) {
    throw CommandError("旧工作台编码失败");
  }
  Query update(db, "UPDATE workspace_state SET records_json=?1 WHERE singleton_id=1", "无法保存旧工作台客户");
  update.bind(1, encoded);
  update.run();
}

bool already_migrated(Connection& db) {
  Query flag(db, "SELECT EXISTS(SELECT 1 FROM history_meta WHERE key='customer_snapshots_v17_completed')",
             "无法读取客户迁移状态");
  return flag.step() && flag.row().integer(0) != 0;
}

}  // namespace

void enrich_json(Json& record, const std::vector<Customer>& customers) {
  if (customers.empty()) return;
  enrich(record, CustomerIndex(customers));
}

void migrate(const storage::HistoryRepository& repository, const std::vector<Customer>& customers) {
  auto db = repository.connection();
  storage::Transaction tx(db, storage::Transaction::Deferred, "无法开始客户历史补充迁移");
  if (already_migrated(db)) return;
  migrate_widget_filters(db);
  migrate_history_rows(db, customers);
  const CustomerIndex index(customers);
  migrate_formal_orders(db, index);
  migrate_workspace(db, index);
  Query mark(db, "INSERT INTO history_meta(key,value) VALUES('customer_snapshots_v17_completed','1')",
             "无法完成客户迁移");
  mark.run();
  tx.commit("无法提交客户历史补充迁移");
}

}  // namespace parcelory::history::customer_migration

namespace parcelory::json {

history::customer_migration::Customer Decoder<history::customer_migration::Customer>::decode(const Json& value) {
  static constexpr std::string_view kFields[] = {"id", "customerCode", "customerName"};
  if (value.is_array()) {
    if (value.size() < 3)
      throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected struct Customer with 3 elements");
    if (value.size() > 3)
      throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return {json::decode<std::string>(value[0]), json::decode<std::string>(value[1]),
            json::decode<std::string>(value[2])};
  }
  if (!value.is_object()) throw_invalid_type(value, "struct Customer");
  std::string texts[3];
  for (int i = 0; i < 3; ++i) {
    const auto it = value.find(kFields[i]);
    if (it == value.end()) throw DecodeError("missing field `" + std::string(kFields[i]) + "`");
    texts[i] = json::decode<std::string>(*it);
  }
  return {std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

}  // namespace parcelory::json
