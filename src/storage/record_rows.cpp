#include "storage/record_rows.h"

#include "common/command_error.h"

#include <sqlite3.h>

#include <array>
#include <limits>

namespace parcelory::storage::record {
namespace {

constexpr std::array<const char*, 10> kMetadataKeys = {
    "recognitionSource", "aiCalibratedAtMs", "aiCalibration", "warehouseSkuId", "warehouseSpecSnapshot",
    "sourceGroupId",     "quantityLocked",   "courierName",   "trackingNumber", "printedAtMs",
};

std::string list_text(const json::Json& list, const char* failure) {
  try {
    return compact(list);
  } catch (const json::Json::exception&) {
    throw CommandError(failure);
  }
}

template <class T>
json::Json optional_value(const std::optional<T>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The texts of the three list columns and the metadata, encoded before any statement runs.
struct EncodedLists {
  std::string inferred_fields;
  std::string region_candidates;
  std::string quality_ignored;
  std::string metadata;
};

EncodedLists encode_lists(const RecordSnapshot& record) {
  return {
      list_text(json::Json(record.inferred_fields), "无法保存地区推断字段"),
      list_text(json::Json(record.region_candidates), "无法保存地区候选"),
      list_text(json::Json(record.quality_ignored), "无法保存质量检查确认状态"),
      recognition_metadata(record),
  };
}

void bind_text_or_null(SQLite::Statement& statement, int index, const std::string& text) {
  if (text.empty()) {
    statement.bind(index);
  } else {
    statement.bind(index, text);
  }
}

[[noreturn]] void unreadable(const SQLite::Statement& row, int column) {
  throw SQLite::Exception("column " + std::to_string(column) + " (" + row.getColumnName(column) +
                              ") cannot be read",
                          SQLITE_MISMATCH);
}

std::string text_column(const SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_TEXT) unreadable(row, column);
  return value.getString();
}

std::string optional_text_column(const SQLite::Statement& row, int column) {
  if (row.getColumn(column).isNull()) return "";
  return text_column(row, column);
}

std::int64_t integer_column(const SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_INTEGER) unreadable(row, column);
  return value.getInt64();
}

json::Json list_column(const SQLite::Statement& row, int column) {
  auto parsed = json::Json::parse(text_column(row, column), nullptr, false);
  if (parsed.is_discarded()) return json::Json::array();
  return parsed;
}

}  // namespace

std::string recognition_metadata(const RecordSnapshot& record) {
  json::Json metadata = {
      {"aiCalibratedAtMs", optional_value(record.ai_calibrated_at_ms)},
      {"aiCalibration", record.ai_calibration ? *record.ai_calibration : json::Json(nullptr)},
      {"courierName", record.courier_name},
      {"printedAtMs", optional_value(record.printed_at_ms)},
      {"quantityLocked", optional_value(record.quantity_locked)},
      {"recognitionSource", optional_value(record.recognition_source)},
      {"sourceGroupId", optional_value(record.source_group_id)},
      {"trackingNumber", record.tracking_number},
      {"warehouseSkuId", optional_value(record.warehouse_sku_id)},
      {"warehouseSpecSnapshot", record.warehouse_spec_snapshot ? *record.warehouse_spec_snapshot : json::Json(nullptr)},
  };
  return compact(metadata);
}

void insert_batch_record(Connection& db, const std::string& batch_id, std::int64_t position,
                         const RecordSnapshot& record, std::int64_t timestamp_ms) {
  const auto lists = encode_lists(record);
  try {
    SQLite::Statement insert(db, R"sql(
INSERT INTO batch_records (id, batch_id, order_index, recipient_name, phone, province, city, district,
  detail_address, spec_name, quantity, remark, sender_id, sender_name, sender_phone, sender_address, confidence,
  source_text, created_at_ms, updated_at_ms, township, province_code, city_code, district_code, township_code,
  region_status, inferred_fields_json, region_candidates_json, admin_division_version, sender_customer_alias,
  imported_at_ms, parsed_at_ms, imported_timezone_offset_minutes, quality_ignored_json, original_address,
  sender_province, sender_city, sender_district, sender_township, sender_detail_address,
  recognition_metadata_json, customer_id, customer_code, customer_name)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?19, ?20, ?21, ?22,
  ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43))sql");
    insert.bind(1, record.id);
    insert.bind(2, batch_id);
    insert.bind(3, static_cast<int64_t>(position));
    insert.bind(4, record.recipient_name);
    insert.bind(5, record.phone);
    insert.bind(6, record.province);
    insert.bind(7, record.city);
    insert.bind(8, record.district);
    insert.bind(9, record.detail_address);
    insert.bind(10, record.spec_name);
    insert.bind(11, record.quantity);
    insert.bind(12, record.remark);
    bind_text_or_null(insert, 13, record.sender_id);
    insert.bind(14, record.sender_name);
    insert.bind(15, record.sender_phone);
    insert.bind(16, record.sender_address);
    insert.bind(17, record.confidence);
    insert.bind(18, record.source_text);
    insert.bind(19, static_cast<int64_t>(timestamp_ms));
    insert.bind(20, record.township);
    insert.bind(21, record.province_code);
    insert.bind(22, record.city_code);
    insert.bind(23, record.district_code);
    insert.bind(24, record.township_code);
    insert.bind(25, record.region_status);
    insert.bind(26, lists.inferred_fields);
    insert.bind(27, lists.region_candidates);
    insert.bind(28, record.admin_division_version);
    insert.bind(29, record.sender_customer_alias);
    insert.bind(30, static_cast<int64_t>(record.imported_at_ms));
    insert.bind(31, static_cast<int64_t>(record.parsed_at_ms));
    insert.bind(32, record.imported_timezone_offset_minutes);
    insert.bind(33, lists.quality_ignored);
    insert.bind(34, record.original_address);
    insert.bind(35, record.sender_province);
    insert.bind(36, record.sender_city);
    insert.bind(37, record.sender_district);
    insert.bind(38, record.sender_township);
    insert.bind(39, record.sender_detail_address);
    insert.bind(40, lists.metadata);
    insert.bind(41, record.customer_id);
    insert.bind(42, record.customer_code);
    insert.bind(43, record.customer_name);
    insert.exec();
  } catch (const SQLite::Exception&) {
    throw CommandError("无法保存批次地址快照");
  }
}

void insert_export_item(Connection& db, const std::string& export_event_id, std::int64_t position,
                        const RecordSnapshot& record) {
  const auto lists = encode_lists(record);
  try {
    SQLite::Statement insert(db, R"sql(
INSERT OR IGNORE INTO export_items (export_event_id, batch_id, record_id, order_index, recipient_name, phone,
  province, city, district, detail_address, spec_name, quantity, remark, sender_id, sender_name, sender_phone,
  sender_address, confidence, source_text, township, province_code, city_code, district_code, township_code,
  region_status, inferred_fields_json, region_candidates_json, admin_division_version, sender_customer_alias,
  imported_at_ms, parsed_at_ms, imported_timezone_offset_minutes, quality_ignored_json, original_address,
  sender_province, sender_city, sender_district, sender_township, sender_detail_address,
  recognition_metadata_json, customer_id, customer_code, customer_name)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,
  ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43))sql");
    insert.bind(1, export_event_id);
    bind_text_or_null(insert, 2, record.batch_id);
    insert.bind(3, record.id);
    insert.bind(4, static_cast<int64_t>(position));
    insert.bind(5, record.recipient_name);
    insert.bind(6, record.phone);
    insert.bind(7, record.province);
    insert.bind(8, record.city);
    insert.bind(9, record.district);
    insert.bind(10, record.detail_address);
    insert.bind(11, record.spec_name);
    insert.bind(12, record.quantity);
    insert.bind(13, record.remark);
    bind_text_or_null(insert, 14, record.sender_id);
    insert.bind(15, record.sender_name);
    insert.bind(16, record.sender_phone);
    insert.bind(17, record.sender_address);
    insert.bind(18, record.confidence);
    insert.bind(19, record.source_text);
    insert.bind(20, record.township);
    insert.bind(21, record.province_code);
    insert.bind(22, record.city_code);
    insert.bind(23, record.district_code);
    insert.bind(24, record.township_code);
    insert.bind(25, record.region_status);
    insert.bind(26, lists.inferred_fields);
    insert.bind(27, lists.region_candidates);
    insert.bind(28, record.admin_division_version);
    insert.bind(29, record.sender_customer_alias);
    insert.bind(30, static_cast<int64_t>(record.imported_at_ms));
    insert.bind(31, static_cast<int64_t>(record.parsed_at_ms));
    insert.bind(32, record.imported_timezone_offset_minutes);
    insert.bind(33, lists.quality_ignored);
    insert.bind(34, record.original_address);
    insert.bind(35, record.sender_province);
    insert.bind(36, record.sender_city);
    insert.bind(37, record.sender_district);
    insert.bind(38, record.sender_township);
    insert.bind(39, record.sender_detail_address);
    insert.bind(40, lists.metadata);
    insert.bind(41, record.customer_id);
    insert.bind(42, record.customer_code);
    insert.bind(43, record.customer_name);
    insert.exec();
  } catch (const SQLite::Exception&) {
    throw CommandError("无法保存导出地址快照");
  }
}

json::Json record_value(const SQLite::Statement& row) {
  json::Json object = json::Json::object();
  const auto metadata = json::Json::parse(text_column(row, 37), nullptr, false);
  for (const char* key : kMetadataKeys) {
    const bool present = metadata.is_object() && metadata.contains(key);
    object[key] = present ? metadata.at(key) : json::Json(nullptr);
  }
  object["id"] = text_column(row, 0);
  object["batchId"] = optional_text_column(row, 1);

  struct TextColumn {
    const char* key;
    int column;
  };
  static constexpr TextColumn kTexts[] = {
      {"sourceText", 2},         {"recipientName", 3},        {"phone", 4},
      {"province", 5},           {"city", 6},                 {"district", 7},
      {"detailAddress", 8},      {"specName", 9},             {"quantity", 10},
      {"remark", 11},            {"senderName", 13},          {"senderPhone", 14},
      {"senderAddress", 15},     {"confidence", 16},          {"township", 17},
      {"provinceCode", 18},      {"cityCode", 19},            {"districtCode", 20},
      {"townshipCode", 21},      {"regionStatus", 22},        {"adminDivisionVersion", 25},
      {"senderCustomerAlias", 26}, {"originalAddress", 30},   {"senderProvince", 31},
      {"senderCity", 32},        {"senderDistrict", 33},      {"senderTownship", 34},
      {"senderDetailAddress", 35}, {"customerId", 38},        {"customerCode", 39},
      {"customerName", 40},
  };
  for (const auto& text : kTexts) object[text.key] = text_column(row, text.column);
  object["senderId"] = optional_text_column(row, 12);

  object["inferredFields"] = list_column(row, 23);
  object["regionCandidates"] = list_column(row, 24);
  object["qualityIgnored"] = list_column(row, 29);

  object["importedAtMs"] = integer_column(row, 27);
  object["parsedAtMs"] = integer_column(row, 36);
  const auto offset = integer_column(row, 28);
  if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
    unreadable(row, 28);
  object["importedTimezoneOffsetMinutes"] = offset;
  return object;
}

std::vector<json::Json> query_export_items(Connection& db, const std::string& export_event_id) {
  std::optional<SQLite::Statement> query;
  try {
    query.emplace(db, R"sql(
SELECT i.record_id, i.batch_id, i.source_text, i.recipient_name, i.phone, i.province, i.city, i.district,
  i.detail_address, i.spec_name, i.quantity, i.remark, i.sender_id, i.sender_name, i.sender_phone,
  i.sender_address, i.confidence, i.township, i.province_code, i.city_code, i.district_code, i.township_code,
  i.region_status, i.inferred_fields_json, i.region_candidates_json, i.admin_division_version,
  i.sender_customer_alias, i.imported_at_ms, i.imported_timezone_offset_minutes, i.quality_ignored_json,
  i.original_address, i.sender_province, i.sender_city, i.sender_district, i.sender_township,
  i.sender_detail_address, i.parsed_at_ms, i.recognition_metadata_json, i.customer_id, i.customer_code,
  i.customer_name, b.global_order_id
FROM export_items AS i
LEFT JOIN export_business_items AS b ON b.export_event_id = i.export_event_id AND b.order_index = i.order_index
WHERE i.export_event_id = ?1
ORDER BY i.order_index)sql");
    query->bind(1, export_event_id);
  } catch (const SQLite::Exception&) {
    throw CommandError("无法读取导出地址");
  }
  std::vector<json::Json> items;
  while (true) {
    try {
      if (!query->executeStep()) break;
    } catch (const SQLite::Exception&) {
      // A list cut short is not the export; report it rather than a partial list.
      throw CommandError("无法读取导出地址");
    }
    try {
      auto object = record_value(*query);
      object["globalOrderId"] = optional_text_column(*query, 41);
      items.push_back(std::move(object));
    } catch (const SQLite::Exception&) {
      continue;  // a row of the wrong kind is left out
    }
  }
  return items;
}

}  // namespace parcelory::storage::record
