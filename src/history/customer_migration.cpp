#include "history/customer_migration.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <set>
#include <string_view>
#include <thread>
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

// One pass over each table for a group of customers: the group is a list of bound values joined
// to the table's rows by customer id. The ids are unique, so every row meets at most one customer,
// as it would with a statement for each customer, without a scan of the table for each.
std::string history_rows_update(const char* table, std::size_t customers) {
  std::string values;
  for (std::size_t i = 0; i < customers; ++i) {
    const auto first = std::to_string(3 * i + 1);
    values += (i ? ",(?" : "(?") + first + ",?" + std::to_string(3 * i + 2) + ",?" + std::to_string(3 * i + 3) + ")";
  }
  return std::string("UPDATE ") + table +
         " SET customer_code=c.code,customer_name=CASE WHEN sender_customer_alias<>'' THEN sender_customer_alias "
         "WHEN c.name<>'' THEN c.name ELSE customer_name END FROM (SELECT column1 AS id,column2 AS code,column3 AS "
         "name FROM (VALUES " +
         values + ")) AS c WHERE " + table + ".customer_id=c.id";
}

void migrate_history_rows(Connection& db, const std::vector<Customer>& customers) {
  check_customer_ids(customers);
  static constexpr const char* kTables[] = {"batch_records", "export_items", "export_business_items",
                                            "team_business_items"};
  // Three bound values per customer, well below SQLite's limit on bound values per statement.
  constexpr std::size_t kGroup = 2000;
  for (const char* table : kTables) {
    for (std::size_t first = 0; first < customers.size(); first += kGroup) {
      const auto count = std::min(kGroup, customers.size() - first);
      Query update(db, history_rows_update(table, count), "无法补充历史客户快照");
      for (std::size_t i = 0; i < count; ++i) {
        const auto& customer = customers[first + i];
        const auto at = static_cast<int>(3 * i);
        update.bind(at + 1, customer.id).bind(at + 2, customer.customer_code).bind(at + 3, customer.customer_name);
      }
      update.run();
    }
  }
}

// ---- formal orders ----
//
// Every formal order is rewritten, in pages by rowid so a large table is never held in memory.
// Decoding, enriching and encoding the two JSON snapshots is most of the work, so it runs on
// worker threads: while they rewrite one page, the connection writes the page before and reads the
// next. A row whose four values come out exactly as stored (same text, same type) is not written
// again.

struct FormalOrder {
  std::int64_t rowid = 0;
  std::string record;  // the two snapshots as stored, then as they are to be written
  std::string original;
  std::string customer_code;
  std::string customer_name;
};

using OrderPage = std::vector<FormalOrder>;

void rewrite_order(FormalOrder& order, const CustomerIndex& customers) {
  Json record = parse_stored(order.record, "旧正式订单快照损坏");
  Json original = parse_stored(order.original, "旧原始订单快照损坏");
  enrich(record, customers);
  enrich(original, customers);
  order.customer_code = text_member(record, "customerCode");
  order.customer_name = text_member(record, "customerName");
  order.record = compact(record);
  order.original = compact(original);
}

// Rewrites orders [begin, end) of the page; gives back the first failure with its row, if any.
std::pair<std::size_t, std::exception_ptr> rewrite_orders(OrderPage& page, std::size_t begin, std::size_t end,
                                                          const CustomerIndex& customers) {
  for (std::size_t i = begin; i < end; ++i) {
    try {
      rewrite_order(page[i], customers);
    } catch (...) {
      return {i, std::current_exception()};
    }
  }
  return {end, nullptr};
}

// Rewrites a page on up to `workers` threads and throws what the first failing row (in rowid
// order) threw, as one thread going through the rows would.
void rewrite_page(OrderPage& page, const CustomerIndex& customers, unsigned workers) {
  constexpr std::size_t kLeastRowsPerWorker = 256;
  const std::size_t parts = std::clamp<std::size_t>(page.size() / kLeastRowsPerWorker, 1, workers);
  const std::size_t part = (page.size() + parts - 1) / parts;
  std::vector<std::future<std::pair<std::size_t, std::exception_ptr>>> others;
  for (std::size_t begin = part; begin < page.size(); begin += part)
    others.push_back(std::async(std::launch::async, rewrite_orders, std::ref(page), begin,
                                std::min(begin + part, page.size()), std::cref(customers)));
  auto first = rewrite_orders(page, 0, std::min(part, page.size()), customers);
  for (auto& other : others) {
    auto failure = other.get();
    if (failure.second && (!first.second || failure.first < first.first)) first = std::move(failure);
  }
  if (first.second) std::rethrow_exception(first.second);
}

class FormalOrderPages {
 public:
  explicit FormalOrderPages(Connection& db)
      : select_(db,
                "SELECT rowid,id,record_json,original_saved_record_json FROM data_center_records WHERE rowid>?1 "
                "ORDER BY rowid LIMIT ?2",
                "无法读取旧正式订单"),
        update_(db,
                "UPDATE data_center_records SET customer_code=?2,customer_name=?3,record_json=?4,"
                "original_saved_record_json=?5 WHERE rowid=?1 AND NOT (customer_code IS ?2 AND customer_name IS ?3 "
                "AND record_json IS ?4 AND original_saved_record_json IS ?5)",
                "无法保存旧正式订单客户") {}

  // The next page; empty after the last row.
  OrderPage read() {
    OrderPage page;
    if (done_) return page;
    select_.reset();
    select_.bind(1, after_).bind(2, kPage);
    while (select_.step()) {
      const auto row = select_.row("旧正式订单读取失败");
      after_ = row.integer(0);
      row.text(1);  // an order without an id is damaged
      page.push_back({after_, row.text(2), row.text(3), {}, {}});
    }
    done_ = page.size() < kPage;
    return page;
  }

  void write(const OrderPage& page) {
    for (const auto& order : page) {
      update_.bind(1, order.rowid)
          .bind_no_copy(2, order.customer_code)
          .bind_no_copy(3, order.customer_name)
          .bind_no_copy(4, order.record)
          .bind_no_copy(5, order.original);
      update_.run();
    }
  }

 private:
  static constexpr std::size_t kPage = 2048;
  Query select_;
  Query update_;
  std::int64_t after_ = 0;
  bool done_ = false;
};

void migrate_formal_orders(Connection& db, const CustomerIndex& customers) {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  FormalOrderPages pages(db);
  OrderPage rewritten;  // waits to be written
  OrderPage ahead = pages.read();
  // Declared after the pages it works on, so that on a failure it is waited for before they go.
  std::future<void> rewriting;
  while (!ahead.empty()) {
    rewriting = std::async(std::launch::async, rewrite_page, std::ref(ahead), std::cref(customers), workers);
    pages.write(rewritten);
    // A page that cannot be read fails the migration only after the rows before it, as it would
    // when read one after the other.
    OrderPage following;
    std::exception_ptr unreadable;
    try {
      following = pages.read();
    } catch (...) {
      unreadable = std::current_exception();
    }
    rewriting.get();
    if (unreadable) std::rethrow_exception(unreadable);
    rewritten = std::move(ahead);
    ahead = std::move(following);
  }
  pages.write(rewritten);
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
