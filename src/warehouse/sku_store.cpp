/*
 * Checks SKUs and keeps them in the SQLite table warehouse_skus. Single saves, imports and edits
 * each open a connection and an immediate transaction, then send their records through
 * save_sku_connection, so the same checks hold for all three. That function writes the row but
 * leaves the stock level of an existing SKU to apply_stock_delta. The commit comes last in each
 * call, so an error in one record keeps the whole batch from being stored. Reading goes through
 * sku_of_row, which tests column types before it trusts a value.
 */
#include "warehouse/sku_store.h"

#include "common/command_error.h"
#include "common/text.h"
#include "storage/sql.h"
#include "warehouse/stock.h"

#include <sqlite3.h>

#include <algorithm>

namespace parcelory::warehouse {
namespace {

using storage::Transaction;
using storage::sql::Query;

constexpr std::size_t kMaxCustomFields = 100;
// Bytes, not characters: in UTF-8 a common Chinese character takes three, so 200 bytes hold 66 of
// them.
constexpr std::size_t kMaxCustomFieldNameBytes = 200;
constexpr std::size_t kMaxCustomFieldValueBytes = 6000;
// Measured on the whole address text, not the decoded picture. Base64 turns 3 bytes into 4
// characters, so the picture itself can have a little under 375,000 bytes.
constexpr std::size_t kMaxImageBytes = 500'000;
constexpr std::string_view kImagePrefix = "data:image/";

// This order is shared: column n here is parameter n in upsert_row (from 1) and index n-1 in
// sku_of_row (from 0). Change all three together. It differs from the member order of the JSON
// form.
constexpr const char* kColumns =
    "id,sku_code,product_short_name,image_data,spec_name,weight_grams,cost_price_cents,default_agent_price_cents,"
    "retail_price_cents,stock_quantity,low_stock_threshold,enabled,created_at_ms,updated_at_ms,weight_unit,"
    "default_courier,custom_fields_json";

[[noreturn]] void fail(const std::string& message) { throw CommandError(message); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

bool known_weight_unit(std::string_view unit) {
  return std::any_of(kWeightUnits.begin(), kWeightUnits.end(), [&](const auto& u) { return u.name == unit; });
}

// Checks 1 to 8 of a save, in order; gives back the custom fields as stored text.
std::string checked_custom_fields(const WarehouseSkuInput& sku) {
  // Too many fields, a blank name and an overlong text all end in the same message, so one flag
  // gathers them.
  bool fits = sku.custom_fields.size() <= kMaxCustomFields;
  for (const auto& [name, value] : sku.custom_fields)
    fits = fits && !text::is_blank(name) && name.size() <= kMaxCustomFieldNameBytes &&
           value.size() <= kMaxCustomFieldValueBytes;
  if (!fits) fail("自定义字段过多或文本过长");
  try {
    // The map iterates in byte order of the names, so equal fields give equal text, and an empty
    // map gives "{}".
    return json::Json(sku.custom_fields).dump();
  } catch (const json::Json::exception&) {  // text that is not UTF-8
    fail("无法保存自定义字段");
  }
}

// The first failing check gives the message, so the order matters to what the user sees when
// several members are wrong. An empty courier passes as "none"; an empty weight unit does not.
void check_sku(const WarehouseSkuInput& sku) {
  if (!known_weight_unit(sku.weight_unit) || (!sku.default_courier.empty() && !listed(kCouriers, sku.default_courier)))
    fail("重量单位或默认快递无效");
  if (text::is_blank(sku.id) || text::is_blank(sku.sku_code)) fail("SKU 编码不能为空");
  if (text::is_blank(sku.product_short_name) || text::is_blank(sku.spec_name)) fail("货品简称和规格名称不能为空");
  if (sku.weight_grams < 0 || sku.stock_quantity < 0 || sku.low_stock_threshold < 0)
    fail("重量、库存和低库存阈值不能为负数");
  validate_money(sku.cost_price_cents);
  validate_money(sku.default_agent_price_cents);
  validate_money(sku.retail_price_cents);
  // An empty string is not "no picture": it is shorter than the 11 characters of the prefix and
  // fails. Only none skips this check.
  if (sku.image_data && (sku.image_data->size() < kImagePrefix.size() || !sku.image_data->starts_with(kImagePrefix) ||
                         sku.image_data->size() > kMaxImageBytes))
    fail("货品图片格式或大小不符合本地存储限制");
}

// None means there is no such row, which is different from a stored level of 0;
// save_sku_connection tells a new SKU from an existing one by it.
std::optional<std::int64_t> stored_stock(storage::Connection& db, const std::string& id) {
  Query query(db, "SELECT stock_quantity FROM warehouse_skus WHERE id=?1", "无法读取本地仓库货品");
  if (!query.bind(1, id).step()) return std::nullopt;
  return query.statement().getColumn(0).getInt64();
}

void upsert_row(storage::Connection& db, const WarehouseSkuInput& sku, const std::string& custom_fields_json) {
  // Raw, not a Query: the failure text depends on which constraint refused the row.
  try {
    // The update part leaves out stock_quantity and created_at_ms on purpose for the caller: an
    // existing row keeps both, while a new row takes them from parameters 10 and 13. INSERT OR
    // REPLACE would not do here, because it deletes the old row first, and deleting an SKU
    // cascades to its customer prices.
    SQLite::Statement upsert(db, std::string("INSERT INTO warehouse_skus(") + kColumns +
                                     ") VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) "
                                     "ON CONFLICT(id) DO UPDATE SET sku_code=excluded.sku_code,"
                                     "product_short_name=excluded.product_short_name,image_data=excluded.image_data,"
                                     "spec_name=excluded.spec_name,weight_grams=excluded.weight_grams,"
                                     "cost_price_cents=excluded.cost_price_cents,"
                                     "default_agent_price_cents=excluded.default_agent_price_cents,"
                                     "retail_price_cents=excluded.retail_price_cents,"
                                     "low_stock_threshold=excluded.low_stock_threshold,enabled=excluded.enabled,"
                                     "updated_at_ms=excluded.updated_at_ms,weight_unit=excluded.weight_unit,"
                                     "default_courier=excluded.default_courier,"
                                     "custom_fields_json=excluded.custom_fields_json");
    upsert.bind(1, sku.id);
    // Code, short name and spec are stored trimmed, so " A1 " and "A1" collide as the same code.
    // The id is stored exactly as given because it is looked up that way.
    upsert.bind(2, text::trim(sku.sku_code));
    upsert.bind(3, text::trim(sku.product_short_name));
    if (sku.image_data) {
      upsert.bind(4, *sku.image_data);
    } else {
      // Binding only an index stores NULL, which sku_of_row reads back as no picture.
      upsert.bind(4);
    }
    upsert.bind(5, text::trim(sku.spec_name));
    upsert.bind(6, sku.weight_grams);
    const auto bind_optional = [&](int index, const std::optional<std::int64_t>& value) {
      if (value) {
        upsert.bind(index, *value);
      } else {
        upsert.bind(index);
      }
    };
    bind_optional(7, sku.cost_price_cents);
    bind_optional(8, sku.default_agent_price_cents);
    bind_optional(9, sku.retail_price_cents);
    upsert.bind(10, sku.stock_quantity);
    upsert.bind(11, sku.low_stock_threshold);
    upsert.bind(12, sku.enabled ? 1 : 0);
    upsert.bind(13, sku.created_at_ms);
    upsert.bind(14, sku.updated_at_ms);
    upsert.bind(15, sku.weight_unit);
    upsert.bind(16, sku.default_courier);
    upsert.bind(17, custom_fields_json);
    upsert.exec();
  } catch (const SQLite::Exception& e) {
    // The id conflict is the update; a uniqueness failure left can only be the code.
    if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) fail("SKU 编码已经存在，请更换编码");
    fail("无法保存本地仓库货品");
  }
}

// Custom fields as stored; anything but an object of texts reads as none.
std::map<std::string, std::string> stored_custom_fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  // With exceptions switched off, broken text gives a discarded value, which is not an object, so
  // it takes the same way out as a wrong type.
  const auto parsed = json::Json::parse(text, nullptr, false);
  if (!parsed.is_object()) return fields;
  for (const auto& [name, value] : parsed.items()) {
    // One value that is not a text drops the fields gathered so far as well: {"a":"x","b":1} reads
    // as none, not as "a" alone.
    if (!value.is_string()) return {};
    fields[name] = value.get<std::string>();
  }
  return fields;
}

bool column_is(const SQLite::Statement& row, int column, int type) { return row.getColumn(column).getType() == type; }

// The row in the order of kColumns as an SKU, or nothing when a column has the wrong type.
std::optional<WarehouseSkuInput> sku_of_row(const SQLite::Statement& row) {
  auto text = [&](int column) { return row.getColumn(column).getString(); };
  auto integer = [&](int column) { return row.getColumn(column).getInt64(); };
  auto optional_integer = [&](int column) -> std::optional<std::int64_t> {
    if (row.getColumn(column).isNull()) return std::nullopt;
    return integer(column);
  };
  // The types are tested before any value is read because SQLite converts silently: a text such as
  // "abc" read as an integer would give 0 and pass for a real amount.
  for (const int column : {0, 1, 2, 4, 14, 15, 16})
    if (!column_is(row, column, SQLITE_TEXT)) return std::nullopt;
  for (const int column : {5, 9, 10, 11, 12, 13})
    if (!column_is(row, column, SQLITE_INTEGER)) return std::nullopt;
  for (const int column : {6, 7, 8})
    if (!column_is(row, column, SQLITE_INTEGER) && !column_is(row, column, SQLITE_NULL)) return std::nullopt;
  if (!column_is(row, 3, SQLITE_TEXT) && !column_is(row, 3, SQLITE_NULL)) return std::nullopt;

  WarehouseSkuInput sku;
  sku.id = text(0);
  sku.sku_code = text(1);
  sku.product_short_name = text(2);
  if (!row.getColumn(3).isNull()) sku.image_data = text(3);
  sku.spec_name = text(4);
  sku.weight_grams = integer(5);
  sku.cost_price_cents = optional_integer(6);
  sku.default_agent_price_cents = optional_integer(7);
  sku.retail_price_cents = optional_integer(8);
  sku.stock_quantity = integer(9);
  sku.low_stock_threshold = integer(10);
  sku.enabled = integer(11) != 0;
  sku.created_at_ms = integer(12);
  sku.updated_at_ms = integer(13);
  sku.weight_unit = text(14);
  sku.default_courier = text(15);
  sku.custom_fields = stored_custom_fields(text(16));
  return sku;
}

// A missing row gives none, but a row with a wrong column type throws, so update_skus does not
// report a damaged SKU as deleted.
std::optional<WarehouseSkuInput> read_sku(storage::Connection& db, const std::string& id) {
  Query query(db, std::string("SELECT ") + kColumns + " FROM warehouse_skus WHERE id=?1", "无法读取本地仓库货品");
  if (!query.bind(1, id).step()) return std::nullopt;
  auto sku = sku_of_row(query.statement());
  if (!sku) fail("无法读取本地仓库货品");
  return sku;
}

// An import needs this because the upsert would quietly update an SKU with the same id. The code
// is trimmed as it is in upsert_row, or a padded duplicate would slip past to the constraint.
bool id_or_code_taken(storage::Connection& db, const WarehouseSkuInput& sku) {
  Query query(db, "SELECT 1 FROM warehouse_skus WHERE id=?1 OR sku_code=?2 LIMIT 1", "无法校验 SKU");
  return query.bind(1, sku.id).bind(2, text::trim(sku.sku_code)).step();
}

}  // namespace

std::string item_message(std::size_t number, const std::string& rest) {
  return "第 " + std::to_string(number) + " 个货品" + rest;
}

void validate_money(const std::optional<std::int64_t>& cents) {
  if (cents && *cents < 0) fail("金额不能为负数");
}

// The caller should hold a transaction, since the row and the stock change are separate writes.
// The old level is read before the upsert, because afterwards a new SKU could not be told from an
// existing one.
void save_sku_connection(storage::Connection& db, const WarehouseSkuInput& sku) {
  const auto custom_fields_json = checked_custom_fields(sku);
  check_sku(sku);
  const auto stock_before = stored_stock(db, sku.id);
  upsert_row(db, sku, custom_fields_json);
  // A new SKU already has its level from the insert. For an existing one with 10 stored and 7
  // given, the upsert leaves 10 and a delta of -3 goes out as "manual_edit".
  if (!stock_before || sku.stock_quantity == *stock_before) return;
  std::int64_t delta = 0;
  // The new level has been checked as not negative, so this can overflow only if the stored one is
  // below 0.
  if (__builtin_sub_overflow(sku.stock_quantity, *stock_before, &delta)) fail("无法更新库存");
  apply_stock_delta(db, sku.id, delta, "manual_edit", std::nullopt, std::nullopt, sku.updated_at_ms);
}

void save_sku(const storage::HistoryRepository& repository, const WarehouseSkuInput& sku) {
  auto db = repository.connection();
  // Immediate takes the write lock at the start, so no other connection can change the stock
  // between reading the old level and applying the difference.
  Transaction tx(db, Transaction::Immediate, "无法开始保存货品事务");
  save_sku_connection(db, sku);
  tx.commit("无法提交货品保存");
}

void import_skus(const storage::HistoryRepository& repository, const std::vector<WarehouseSkuInput>& skus) {
  if (skus.empty() || skus.size() > kMaxSkusPerCall) fail("每次导入 1–2000 个货品");
  auto db = repository.connection();
  Transaction tx(db, Transaction::Immediate, "无法开始批量导入");
  for (std::size_t i = 0; i < skus.size(); ++i) {
    const auto number = i + 1;
    // Earlier records of this batch are already visible on this connection, so a code used twice
    // in the batch is refused at its second place. It stays outside the try because its message
    // already carries the number.
    if (id_or_code_taken(db, skus[i])) fail(item_message(number, "的 SKU 已存在，未导入任何货品"));
    try {
      save_sku_connection(db, skus[i]);
    } catch (const CommandError& e) {
      fail(item_message(number, "：" + std::string(e.what()) + "；未导入任何货品"));
    }
  }
  tx.commit("无法提交批量导入");
}

void update_skus(const storage::HistoryRepository& repository, const std::vector<WarehouseSkuPatch>& patches,
                 std::int64_t updated_at_ms) {
  auto db = repository.connection();
  Transaction tx(db, Transaction::Immediate, "无法开始批量保存事务");
  if (patches.empty()) fail("没有需要保存的修改");
  if (patches.size() > kMaxSkusPerCall) fail("一次最多修改 2000 个货品");
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const auto number = i + 1;
    // Read anew for each patch, so two patches for one SKU build on each other.
    auto sku = read_sku(db, patches[i].id);
    if (!sku) fail(item_message(number, "已不存在，请刷新后重试"));
    apply_patch(*sku, patches[i]);
    // The time never goes back: with 2000 stored and 1500 given, 2000 stays.
    sku->updated_at_ms = std::max(sku->updated_at_ms, updated_at_ms);
    try {
      // The whole merged record is checked, including members the patch left alone. Codes must be
      // unique after each step, so two SKUs cannot swap codes within one batch.
      save_sku_connection(db, *sku);
    } catch (const CommandError& e) {
      fail(item_message(number, "：" + std::string(e.what())));
    }
  }
  tx.commit("无法提交批量保存");
}

void delete_sku(const storage::HistoryRepository& repository, std::string_view sku_id) {
  auto db = repository.connection();
  Transaction tx(db, Transaction::Immediate, "无法开始删除货品事务");
  // Counted inside the write transaction, so no reference can be added between this check and the
  // delete. The sum is one row even for an unknown id, so the result of step() needs no test.
  Query count(db,
              "SELECT (SELECT COUNT(*) FROM warehouse_stock_movements WHERE sku_id=?1)"
              "+(SELECT COUNT(*) FROM warehouse_stock_bindings WHERE sku_id=?1)"
              "+(SELECT COUNT(*) FROM export_business_items WHERE sku_id=?1)"
              "+(SELECT COUNT(*) FROM data_center_records WHERE warehouse_sku_id=?1)",
              "无法检查货品历史引用");
  count.bind(1, sku_id).step();
  const auto references = count.statement().getColumn(0).getInt64();
  if (references > 0)
    fail("该货品已有 " + std::to_string(references) +
         " 条库存 / 订单 / 快照历史引用，不能删除；请在货品列表的「状态」列改为停用，历史账务与导出记录不会被清除。");
  Query(db, "DELETE FROM warehouse_skus WHERE id=?1", "无法删除本地仓库货品").bind(1, sku_id).run();
  tx.commit("无法提交删除货品");
}

// Enabled SKUs come first, then the latest changed. A row with a wrong column type is left out
// here, whereas read_sku fails on it.
json::OrderedJson list_skus_connection(storage::Connection& db) {
  Query query(db,
              std::string("SELECT ") + kColumns +
                  " FROM warehouse_skus ORDER BY enabled DESC,updated_at_ms DESC,sku_code COLLATE NOCASE",
              "无法读取本地仓库货品");
  auto skus = json::OrderedJson::array();
  // A failing step throws: a list cut short must not look complete.
  while (query.step())
    if (const auto sku = sku_of_row(query.statement())) skus.push_back(to_json(*sku));
  return skus;
}

json::OrderedJson list_skus(const storage::HistoryRepository& repository) {
  auto db = repository.connection();
  return list_skus_connection(db);
}

// A disabled SKU counts as existing.
bool sku_exists(storage::Connection& db, std::string_view sku_id) {
  return Query(db, "SELECT 1 FROM warehouse_skus WHERE id=?1", "无法确认仓库规格").bind(1, sku_id).step();
}

// The row count plus one: 1 for an empty table, 6 for five rows, disabled ones included. Nothing
// is reserved, so the code made from it is only settled when the save passes the uniqueness
// constraint.
std::int64_t next_sku_sequence(const storage::HistoryRepository& repository) {
  auto db = repository.connection();
  Query count(db, "SELECT COUNT(*)+1 FROM warehouse_skus", "无法生成 SKU 编码");
  count.step();
  return count.statement().getColumn(0).getInt64();
}

}  // namespace parcelory::warehouse
