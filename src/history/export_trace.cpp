#include "history/export_trace.h"

#include "common/command_error.h"
#include "common/json.h"
#include "common/json_fields.h"
#include "common/json_scan.h"
#include "common/text.h"
#include "storage/record_rows.h"
#include "storage/sql.h"
#include "warehouse/sender_prices.h"
#include "warehouse/stock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parcelory::history {
namespace {

using json::Json;
using storage::Transaction;
using storage::record::RecordSnapshot;
using storage::sql::Query;

// The record keys an export file shows that must still equal the stored formal order.
constexpr std::array<std::string_view, 14> kComparedKeys = {
    "recipientName", "phone",  "province", "city",       "district",    "detailAddress", "specName",
    "quantity",      "remark", "senderId", "senderName", "senderPhone", "senderAddress", "warehouseSkuId"};

// The page cache of a freeze or finish: up to 256 MiB, taken only as the export needs it.
constexpr const char* kLargeCache = "PRAGMA cache_size=-262144";

// Integers of either sign are one kind; floating-point numbers another.
int kind_of(const Json& value) {
  if (value.is_number_integer()) return -1;
  return static_cast<int>(value.type());
}

bool same_value(const Json& a, const Json& b) {
  if (kind_of(a) != kind_of(b)) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_value(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// No binding reads as null in one place and "" in another (an order saved without a SKU, sent
// back by the export page); both mean the order is bound to nothing.
const Json& binding_or_null(const Json& value) {
  static const Json null_value;
  return value.is_string() && value.get_ref<const std::string&>().empty() ? null_value : value;
}

// Reads only the compared keys of a stored record, with the same parser, limits and rules as a
// whole parse (the last of repeated keys wins), without building the other fifty-odd members: a
// large export checks every order. Array and object values keep their kind but not their content,
// which no exported record has.
class ComparedKeysReader : public json::Json::json_sax_t {
 public:
  // The compared keys of `text` as an object of the keys it has, or nothing when it is no JSON.
  static std::optional<Json> read(std::string_view text) {
    ComparedKeysReader reader;
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return std::move(reader.found_);
  }

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    const bool top_level = depth_ == 1;
    pending_.reset();
    if (top_level && std::find(kComparedKeys.begin(), kComparedKeys.end(), name) != kComparedKeys.end())
      pending_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value(Json v) {
    if (pending_) {
      found_[*pending_] = std::move(v);
      pending_.reset();
    }
    return true;
  }
  bool open(Json empty) {
    if (depth_ >= json::kMaxDepth) return false;  // the whole parse refuses it as too deep
    ++depth_;
    if (depth_ == 1) return true;
    return value(std::move(empty));
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::optional<std::string> pending_;
  Json found_ = Json::object();
};

// The compared keys' values of a stored record as written, the last of repeated keys winning,
// found by a scan that checks the text exactly as a parse would read it without building any
// value: a large export checks every order, and the scan is many times faster than even a
// reading parse. Only a record nested as deep as a parse allows is left to the parse, because the
// scan sees the record inside an array of its own (one level deeper).
class ComparedValues : private json::ArrayVisitor {
 public:
  enum class Outcome { Read, NotJson, TooDeep };

  Outcome read(std::string_view text) {
    written_.fill({});
    elements_ = 0;
    // A byte order mark may open the text only; inside the array it would be no JSON.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    wrapped_.assign("[");
    wrapped_.append(text);
    wrapped_.push_back(']');
    try {
      if (!json::scan(wrapped_, this)) return Outcome::NotJson;
    } catch (const json::DecodeError&) {
      return Outcome::TooDeep;
    }
    // "[" + text + "]" also reads several values, or none, as an array.
    return elements_ == 1 ? Outcome::Read : Outcome::NotJson;
  }

  // Whether the stored value of compared key `index` differs from the exported text (nothing for
  // null), with the rules of `changed_export_key`.
  bool differs(std::size_t index, const std::string* exported) {
    const std::string_view written = written_[index];
    std::optional<std::string_view> stored;  // nothing for null
    if (!written.empty() && written != "null") {
      if (written.front() != '"') return true;  // a number, boolean, array or object
      stored = written.substr(1, written.size() - 2);
      if (stored->find('\\') != std::string_view::npos) stored = unescaped_ = json::unquote(written);
    }
    if (kComparedKeys[index] == "warehouseSkuId") {
      if (stored && stored->empty()) stored.reset();
      if (exported && exported->empty()) exported = nullptr;
    }
    if (!stored || !exported) return stored.has_value() != (exported != nullptr);
    return *stored != *exported;
  }

 private:
  void member(std::size_t, std::string_view key, std::string_view value) override {
    const auto found = std::find(kComparedKeys.begin(), kComparedKeys.end(), key);
    if (found != kComparedKeys.end()) written_[static_cast<std::size_t>(found - kComparedKeys.begin())] = value;
  }
  void element(std::size_t, std::size_t, std::size_t) override { ++elements_; }

  std::string wrapped_;
  std::string unescaped_;
  std::array<std::string_view, kComparedKeys.size()> written_;
  std::size_t elements_ = 0;
};

// The item's text of each compared key, in the order of kComparedKeys (nothing for null).
std::array<const std::string*, kComparedKeys.size()> exported_values(const RecordSnapshot& r) {
  return {&r.recipient_name, &r.phone,
          &r.province,       &r.city,
          &r.district,       &r.detail_address,
          &r.spec_name,      &r.quantity,
          &r.remark,         &r.sender_id,
          &r.sender_name,    &r.sender_phone,
          &r.sender_address, r.warehouse_sku_id ? &*r.warehouse_sku_id : nullptr};
}

// Every item must be a stored formal order that still shows what the caller is about to write.
void check_against_formal_orders(storage::Connection& db, const std::vector<RecordSnapshot>& items) {
  constexpr const char* kNotFormal = "正式导出只能使用订单中心订单，请先保存";
  Query select(db, "SELECT record_json FROM data_center_records r WHERE r.id=?1", kNotFormal);
  ComparedValues stored;
  for (const auto& item : items) {
    select.reset();
    select.bind(1, item.id);
    if (!select.step()) throw CommandError(kNotFormal);
    const auto row = select.row(kNotFormal);
    const auto text = row.text_view(0);
    // The frozen copies are JSON: a text that is not UTF-8 would be stored other than exported.
    if (!storage::record::texts_are_utf8(item)) throw CommandError("无法检查导出内容");
    bool changed = false;
    switch (stored.read(text)) {
      case ComparedValues::Outcome::NotJson:
        throw CommandError("正式订单内容损坏");
      case ComparedValues::Outcome::TooDeep: {
        const auto whole = ComparedKeysReader::read(text);
        if (!whole) throw CommandError("正式订单内容损坏");
        changed = changed_export_key(*whole, compared_keys(item)).has_value();
        break;
      }
      case ComparedValues::Outcome::Read: {
        const auto exported = exported_values(item);
        for (std::size_t i = 0; i < exported.size() && !changed; ++i) changed = stored.differs(i, exported[i]);
        break;
      }
    }
    if (changed) throw CommandError("正式订单已修改，请刷新后重新发起导出");
  }
}

// Changes whenever another connection commits to the database; nothing when it cannot be read.
std::optional<std::int64_t> data_version(storage::Connection& db) {
  try {
    return storage::sql::data_version(db, "无法检查导出内容");
  } catch (const CommandError&) {
    return std::nullopt;
  }
}

std::int64_t count_rows(storage::Connection& db, const char* sql, const std::string& event_id, const char* failure) {
  Query count(db, sql, failure);
  count.bind(1, event_id);
  count.step();
  return count.row().integer(0);
}

// The SKU columns a business line copies.
struct SkuRow {
  std::string id;
  std::string sku_code;
  std::string product_short_name;
  std::optional<std::int64_t> cost_price_cents;
  std::optional<std::int64_t> default_agent_price_cents;
  std::optional<std::int64_t> retail_price_cents;
  bool enabled = true;
};

// Writes business lines, one per exported order. SKU rows and customer prices cannot change
// inside the freeze's transaction, so each is read once.
class BusinessLineWriter {
 public:
  explicit BusinessLineWriter(storage::Connection& db)
      : sku_(db,
             "SELECT id,sku_code,product_short_name,cost_price_cents,default_agent_price_cents,retail_price_cents,"
             "enabled FROM warehouse_skus WHERE id=?1",
             "无法匹配仓库货品"),
        prices_(db),
        insert_(db,
                "INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_id,"
                "sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,quantity,"
                "cost_price_cents,agent_price_cents,retail_price_cents,match_status,created_at_ms,customer_id,"
                "customer_code,customer_name,global_item_id,origin_json,global_order_id) VALUES (?1,?2,?3,?4,?5,"
                "?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)",
                "无法保存商业价格快照") {}

  // The line with its global item id and the frozen origin; its global order id comes after it.
  void insert(const std::string& event_id, std::int64_t order_index, const RecordSnapshot& record,
              std::int64_t created_at_ms, const std::string& global_item_id, const std::string& origin_json) {
    const std::string sku_id = text::trim(record.warehouse_sku_id.value_or(""));
    const SkuRow* sku = sku_id.empty() ? nullptr : find_sku(sku_id);
    std::optional<std::int64_t> agent_price = sku ? sku->default_agent_price_cents : std::nullopt;
    if (sku && !record.customer_id.empty()) {
      if (auto own = prices_.price(record.customer_id, sku->id)) agent_price = own;
    }
    const char* status = sku_id.empty() ? "unmatched" : !sku ? "missing" : sku->enabled ? "matched" : "disabled";
    // The record's and the SKU's texts outlive the insert, so none is copied.
    static const std::string none;
    insert_.reset();
    insert_.bind_no_copy(1, event_id)
        .bind(2, order_index)
        .bind_no_copy(3, record.id)
        .bind_no_copy(4, record.sender_id)
        .bind_no_copy(5, record.sender_customer_alias)
        .bind_no_copy(6, record.sender_name)
        .bind(7, sku ? std::optional<std::string>(sku->id) : storage::sql::null_if_empty(sku_id))
        .bind_no_copy(8, sku ? sku->sku_code : none)
        .bind_no_copy(9, sku ? sku->product_short_name : none)
        .bind_no_copy(10, record.spec_name)
        .bind(11, line_quantity(record.quantity))
        .bind(12, sku ? sku->cost_price_cents : std::nullopt)
        .bind(13, agent_price)
        .bind(14, sku ? sku->retail_price_cents : std::nullopt)
        .bind(15, status)
        .bind(16, created_at_ms)
        .bind_no_copy(17, record.customer_id)
        .bind_no_copy(18, record.customer_code)
        .bind_no_copy(19, record.customer_name)
        .bind_no_copy(20, global_item_id)
        .bind_no_copy(21, origin_json)
        .bind_no_copy(22, none);
    insert_.run();
  }

 private:
  const SkuRow* find_sku(const std::string& id) {
    auto found = skus_.find(id);
    if (found == skus_.end()) found = skus_.emplace(id, read_sku(id)).first;
    return found->second ? &*found->second : nullptr;
  }

  std::optional<SkuRow> read_sku(const std::string& id) {
    sku_.reset();
    sku_.bind(1, id);
    if (!sku_.step()) return std::nullopt;
    const auto row = sku_.row();
    return SkuRow{row.text(0),
                  row.text(1),
                  row.text(2),
                  row.optional_integer(3),
                  row.optional_integer(4),
                  row.optional_integer(5),
                  row.integer(6) != 0};
  }

  Query sku_;
  warehouse::SenderPriceReader prices_;
  Query insert_;
  std::map<std::string, std::optional<SkuRow>, std::less<>> skus_;
};

// The event's frozen origin as stored, and parsed.
std::pair<std::string, Json> frozen_origin(storage::Connection& db, const std::string& event_id) {
  Query select(db, "SELECT origin_json FROM export_events WHERE event_id=?1", "无法读取打单身份");
  select.bind(1, event_id);
  if (!select.step()) throw CommandError("无法读取打单身份");
  const auto text = select.row("打单身份损坏").text(0);
  Json parsed;
  try {
    parsed = json::parse_or_discarded(text);
  } catch (const json::DecodeError&) {
    throw CommandError("打单身份损坏");
  }
  if (parsed.is_discarded()) throw CommandError("打单身份损坏");
  return {text, std::move(parsed)};
}

std::string text_member(const Json& object, std::string_view key) {
  const auto& value = member_or_null(object, key);
  return value.is_string() ? value.get<std::string>() : "";
}

// Each item's global order id as the freeze stamps it (the item's order read with
// `global_order_id_sql`), before any line of the export exists: an order exported before keeps the
// id of its earliest earlier line, one exported for the first time gets the id of its origin.
class OrderIdentityReader {
 public:
  OrderIdentityReader(storage::Connection& db, std::string_view global_order_id_sql)
      : select_(db, "SELECT " + std::string(global_order_id_sql) + " FROM data_center_records r WHERE r.id=?1",
                "无法读取正式订单身份") {}

  std::string read(const RecordSnapshot& item) {
    select_.reset();
    select_.bind(1, item.id);
    if (!select_.step()) throw CommandError("无法读取正式订单身份");
    return select_.row("无法读取正式订单身份").text(0);
  }

 private:
  Query select_;
};

// The global order ids of all items, read in a transaction where no line of the export exists.
std::vector<std::string> read_order_identities(storage::Connection& db, const ExportInput& input,
                                               const ExportTraceLinks& links) {
  OrderIdentityReader identity(db, links.global_order_id_sql);
  std::vector<std::string> ids;
  ids.reserve(input.items.size());
  for (const auto& item : input.items) ids.push_back(identity.read(item));
  return ids;
}

// One priced line per item, each stamped with its global item id, the frozen origin and the
// order's global order id: `known_ids` when they were read in this state of the database, else
// read once each line is written, whose own id is still empty, which gives the same id (an order
// listed twice gets it on both lines).
void write_business_lines(storage::Connection& db, const ExportInput& input, const ExportTraceLinks& links,
                          const std::vector<std::string>* known_ids) {
  BusinessLineWriter lines(db);
  Query taken(db, "SELECT 1 FROM export_business_items WHERE global_item_id=?1", "无法冻结业务来源");
  std::optional<OrderIdentityReader> identity;
  if (!known_ids) identity.emplace(db, links.global_order_id_sql);
  // All lines are stamped by one statement from the ids as a JSON array in order-index order; the
  // array is read into a table of its own first, so each line is found by its key.
  Query stamp(db,
              "WITH ids(order_index,global_order_id) AS MATERIALIZED (SELECT key,value FROM json_each(?2)) "
              "UPDATE OR FAIL export_business_items SET global_order_id=ids.global_order_id FROM ids "
              "WHERE export_business_items.export_event_id=?1 AND export_business_items.order_index=ids.order_index "
              "AND export_business_items.global_order_id=''",
              "无法冻结稳定订单 ID");
  // The origin was frozen before the first line and does not change inside the transaction.
  const auto [origin_text, origin] = frozen_origin(db, input.event_id);
  const auto team_id = text_member(origin, "teamId");
  const auto workstation_id = text_member(origin, "workstationId");
  std::string ids = "[";
  for (std::size_t i = 0; i < input.items.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const auto item_id = links.item_id(team_id, workstation_id, input.event_id, index);
    try {
      lines.insert(input.event_id, index, input.items[i], input.requested_at_ms, item_id, origin_text);
    } catch (const CommandError&) {
      // The unique global item id refuses a clash; only a failed line is worth the lookup.
      taken.reset();
      if (taken.bind(1, item_id).step()) throw CommandError("无法冻结业务来源");
      throw;
    }
    auto global_order_id = known_ids ? (*known_ids)[i] : identity->read(input.items[i]);
    // JSON text carries only valid UTF-8 unchanged; any other id is stamped on its own.
    if (!text::is_utf8(global_order_id)) {
      Query own(db,
                "UPDATE export_business_items SET global_order_id=?3 WHERE export_event_id=?1 AND order_index=?2 AND "
                "global_order_id=''",
                "无法冻结稳定订单 ID");
      own.bind(1, input.event_id).bind(2, index).bind(3, global_order_id).run();
      global_order_id.clear();
    }
    if (i > 0) ids.push_back(',');
    json::append_string(global_order_id, ids);
  }
  ids.push_back(']');
  stamp.bind(1, input.event_id).bind_no_copy(2, ids).run();
}

}  // namespace

std::int64_t line_quantity(std::string_view quantity) {
  std::string_view number = quantity;
  // from_chars reads no leading "+"; a sign after it is no number.
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) return 1;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out of range is either beyond every double (infinite) or below the smallest (0): both count 1.
  if (error != std::errc() || end != number.data() + number.size()) return 1;
  if (!std::isfinite(value) || value <= 0) return 1;
  const double rounded = std::round(value);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return std::max<std::int64_t>(static_cast<std::int64_t>(rounded), 1);
}

std::optional<std::string_view> changed_export_key(const Json& stored, const Json& exported) {
  for (const auto key : kComparedKeys) {
    const Json* a = &member_or_null(stored, key);
    const Json* b = &member_or_null(exported, key);
    if (key == "warehouseSkuId") {
      a = &binding_or_null(*a);
      b = &binding_or_null(*b);
    }
    if (!same_value(*a, *b)) return key;
  }
  return std::nullopt;
}

Json compared_keys(const RecordSnapshot& r) {
  Json object = {{"recipientName", r.recipient_name},
                 {"phone", r.phone},
                 {"province", r.province},
                 {"city", r.city},
                 {"district", r.district},
                 {"detailAddress", r.detail_address},
                 {"specName", r.spec_name},
                 {"quantity", r.quantity},
                 {"remark", r.remark},
                 {"senderId", r.sender_id},
                 {"senderName", r.sender_name},
                 {"senderPhone", r.sender_phone},
                 {"senderAddress", r.sender_address}};
  object["warehouseSkuId"] = r.warehouse_sku_id ? Json(*r.warehouse_sku_id) : Json(nullptr);
  return object;
}

void create_export(const storage::HistoryRepository& repository, const ExportInput& input, const Json& origin,
                   const ExportTraceLinks& links) {
  auto db = repository.connection();
  // A large export reads and writes a hundred megabytes and more in one transaction; with the
  // default page cache its pages would spill to the log and be read back again and again.
  if (input.items.size() > 500) storage::sql::exec(db, kLargeCache, "无法创建本地导出记录");
  // The orders are checked, and their global order ids read, first in a read transaction, which
  // holds no lock; both count under the lock only when no other connection committed in between,
  // so they are those of the orders as they stand once the lock is taken. Otherwise, and whenever
  // that read failed, they are done again under the lock, so every failure is reported there in
  // its place among the steps.
  std::optional<std::int64_t> checked_at_version;
  std::vector<std::string> order_ids;
  if (!input.items.empty()) {
    try {
      Transaction read(db, Transaction::Deferred, "无法检查导出内容");
      const auto version = data_version(db);
      check_against_formal_orders(db, input.items);
      order_ids = read_order_identities(db, input, links);
      read.commit("无法检查导出内容");
      checked_at_version = version;
    } catch (const CommandError&) {
      order_ids.clear();
    }
  }
  // The event insert comes first, so the write lock is held before the orders are checked.
  Transaction tx(db, Transaction::Deferred, "无法创建本地导出记录");
  Query event(db,
              "INSERT INTO export_events(event_id,requested_at_ms,units,file_name,outcome,format,scope,"
              "export_profile_snapshot_json,legacy_summary_only,created_at_ms) "
              "VALUES (?1,?2,?3,?4,'pending',?5,?6,?7,0,?2) ON CONFLICT(event_id) DO NOTHING",
              "无法创建本地导出记录");
  event.bind(1, input.event_id)
      .bind(2, input.requested_at_ms)
      .bind(3, input.units)
      .bind(4, input.file_name)
      .bind(5, input.format)
      .bind(6, input.scope)
      .bind(7, input.export_profile_snapshot_json)
      .run();

  const bool checked = checked_at_version && data_version(db) == checked_at_version;
  if (!checked) check_against_formal_orders(db, input.items);

  Query freeze(db, "UPDATE export_events SET origin_json=?2 WHERE event_id=?1 AND origin_json IS NULL",
               "无法冻结打单身份");
  freeze.bind(1, input.event_id).bind(2, storage::record::compact(origin)).run();

  const bool has_items = !input.items.empty();
  if (has_items && count_rows(db, "SELECT COUNT(*) FROM export_items WHERE export_event_id=?1", input.event_id,
                              "无法检查导出快照") == 0) {
    storage::record::ExportItemWriter items(db);
    for (std::size_t i = 0; i < input.items.size(); ++i)
      items.insert(input.event_id, static_cast<std::int64_t>(i), input.items[i]);
  }
  if (has_items && count_rows(db, "SELECT COUNT(*) FROM export_business_items WHERE export_event_id=?1", input.event_id,
                              "无法检查商业价格快照") == 0)
    write_business_lines(db, input, links, checked ? &order_ids : nullptr);
  tx.commit("无法提交本地导出记录");
}

std::string_view export_status_of(std::string_view outcome) {
  if (outcome == "success") return "exported";
  if (outcome == "failed") return "failed";
  return "not_exported";
}

void finish_export(const storage::HistoryRepository& repository, const ExportFinishInput& input,
                   const ExportTraceLinks& links) {
  auto db = repository.connection();
  storage::sql::exec(db, kLargeCache, "无法更新导出状态");
  // The event update comes first, so the write lock is held before stock is read.
  Transaction tx(db, Transaction::Deferred, "无法更新导出状态");
  Query event(db,
              "UPDATE export_events SET outcome=?2,file_name=CASE WHEN ?3='' THEN file_name ELSE ?3 END,"
              "file_path=CASE WHEN ?4='' THEN file_path ELSE ?4 END,saved_at_ms=COALESCE(?5,saved_at_ms),"
              "finished_at_ms=?6 WHERE event_id=?1",
              "无法更新本地导出记录");
  event.bind(1, input.event_id)
      .bind(2, input.outcome)
      .bind(3, input.file_name)
      .bind(4, input.file_path)
      .bind(5, input.saved_at_ms)
      .bind(6, input.finished_at_ms)
      .run();

  links.record_order_outcome(db, {input.event_id, export_status_of(input.outcome), input.saved_at_ms, input.file_path});

  if (input.outcome == "success" && input.saved_at_ms && warehouse::deduction_mode(db) == warehouse::kModeExport) {
    struct StockRow {
      std::string record_id;
      std::string sku_id;
      std::int64_t quantity;
    };
    constexpr const char* kUnreadable = "无法读取导出库存明细";
    std::vector<StockRow> rows;
    {
      // The orders as they are now, not their frozen copies; all read before the first binding.
      Query select(db,
                   "SELECT i.record_id,COALESCE(r.warehouse_sku_id,''),CAST(r.quantity AS INTEGER) "
                   "FROM export_items i JOIN data_center_records r ON r.id=i.record_id WHERE i.export_event_id=?1",
                   kUnreadable);
      select.bind(1, input.event_id);
      while (select.step()) {
        const auto row = select.row(kUnreadable);
        rows.push_back({row.text(0), row.text(1), row.integer(2)});
      }
    }
    // Each SKU's figure is written once, not once per order; nothing else touches it before then.
    warehouse::BindingReconciler stock(db, warehouse::BindingReconciler::StockFigures::Held);
    for (const auto& row : rows)
      stock.reconcile(row.record_id, row.sku_id, row.quantity, warehouse::kModeExport, input.finished_at_ms,
                      input.event_id);
    stock.write_stock_figures();
  }
  tx.commit("无法提交导出状态");
}

}  // namespace parcelory::history

namespace parcelory::json {

history::ExportInput Decoder<history::ExportInput>::decode(const Json& value) {
  const FieldsOrSequence fields(
      value, "ExportInput",
      {"eventId", "requestedAtMs", "units", "fileName", "format", "scope", "exportProfileSnapshotJson", "items"});
  history::ExportInput input;
  input.event_id = fields.required<std::string>("eventId");
  input.requested_at_ms = fields.required<std::int64_t>("requestedAtMs");
  input.units = fields.required<std::int64_t>("units");
  input.file_name = fields.required<std::string>("fileName");
  input.format = fields.required<std::string>("format");
  input.scope = fields.required<std::string>("scope");
  input.export_profile_snapshot_json = fields.or_default<std::string>("exportProfileSnapshotJson", "");
  input.items = fields.required<std::vector<storage::record::RecordSnapshot>>("items");
  return input;
}

history::ExportFinishInput Decoder<history::ExportFinishInput>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "ExportFinishInput",
                                {"eventId", "outcome", "fileName", "filePath", "savedAtMs", "finishedAtMs"});
  history::ExportFinishInput input;
  input.event_id = fields.required<std::string>("eventId");
  input.outcome = fields.required<std::string>("outcome");
  input.file_name = fields.or_default<std::string>("fileName", "");
  input.file_path = fields.or_default<std::string>("filePath", "");
  input.saved_at_ms = fields.or_default<std::optional<std::int64_t>>("savedAtMs", std::nullopt);
  input.finished_at_ms = fields.required<std::int64_t>("finishedAtMs");
  return input;
}

}  // namespace parcelory::json
