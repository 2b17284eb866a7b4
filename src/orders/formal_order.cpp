#include "orders/formal_order.h"

#include "common/command_error.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

namespace parcelory::data_center {
namespace {

using storage::sql::Row;

// Stored JSON text as a value; text that does not parse (or nests too deep) is null.
json::Json parsed_or_null(const std::string& text) {
  try {
    auto value = json::parse_or_discarded(text);
    // Returned on its own, not through a conditional, so the parsed tree is moved, not copied.
    if (value.is_discarded()) return nullptr;
    return value;
  } catch (const json::DecodeError&) {
    return nullptr;
  }
}

json::Json text_or_null(const Row& row, int column) {
  const auto value = row.optional_text(column);
  return value ? json::Json(*value) : json::Json(nullptr);
}

json::Json integer_or_null(const Row& row, int column) {
  const auto value = row.optional_integer(column);
  return value ? json::Json(*value) : json::Json(nullptr);
}

// Positions of formal_order_columns(), from 0.
enum Column {
  kRecordJson,
  kBatchId,
  kSavedAt,
  kUpdatedAt,
  kOrigin,
  kExportStatus,
  kExportedAt,
  kExportEventId,
  kExportFile,
  kSpecSnapshot,
  kOriginalSavedRecord,
  kQualityIssues,
  kEffectiveQuality,
  kModifiedAfterExport,
  kGlobalOrderId,
  kWaybillProvider,
  kWaybillCpCode,
  kWaybillStatus,
  kWaybillObjectId,
  kWaybillTemplateUrl,
  kWaybillCreatedAt,
  kWaybillCancelledAt,
  kWaybillPrintData,
  kPrintCount,
  kShippingException,
};

}  // namespace

const std::string& formal_order_columns() {
  static const std::string columns =
      "r.record_json,r.data_center_batch_id,r.saved_at_ms,r.updated_at_ms,r.origin_json,r.export_status,"
      "r.exported_at_ms,r.export_event_id,r.export_file,r.warehouse_spec_snapshot,r.original_saved_record_json,"
      "r.quality_issues_json," +
      std::string(EFFECTIVE_QUALITY_SQL) + ",r.modified_after_export," + std::string(GLOBAL_ORDER_ID_SQL) +
      ",r.waybill_provider,r.waybill_cp_code,r.waybill_status,r.waybill_object_id,r.waybill_template_url,"
      "r.waybill_created_at_ms,r.waybill_cancelled_at_ms,r.waybill_print_data,r.print_count," +
      std::string(SHIPPING_EXCEPTION_SQL);
  return columns;
}

json::Json row_value(const Row& row, OrderShape shape) {
  // A stored record that is not an object (null, an array, a number) has no keys to keep.
  auto order = parsed_or_null(row.text(kRecordJson));
  if (!order.is_object()) order = json::Json::object();

  for (const auto& [key, column] : {std::pair{"dataCenterBatchId", kBatchId},
                                    {"exportStatus", kExportStatus},
                                    {"exportEventId", kExportEventId},
                                    {"exportFile", kExportFile},
                                    {"qualityStatus", kEffectiveQuality}})
    order[key] = text_or_null(row, column);
  for (const auto& [key, column] :
       {std::pair{"savedAtMs", kSavedAt}, {"updatedAtMs", kUpdatedAt}, {"exportedAtMs", kExportedAt}})
    order[key] = integer_or_null(row, column);
  for (const auto& [key, column] : {std::pair{"origin", kOrigin},
                                    {"warehouseSpecSnapshot", kSpecSnapshot},
                                    {"qualityIssues", kQualityIssues}})
    order[key] = parsed_or_null(row.text(column));
  if (shape == OrderShape::Whole) order["originalSavedRecord"] = parsed_or_null(row.text(kOriginalSavedRecord));
  order["modifiedAfterExport"] = row.integer(kModifiedAfterExport) != 0;
  order["globalOrderId"] = row.text(kGlobalOrderId);
  for (const auto& [key, column] : {std::pair{"waybillProvider", kWaybillProvider},
                                    {"waybillCpCode", kWaybillCpCode},
                                    {"waybillStatus", kWaybillStatus},
                                    {"waybillObjectId", kWaybillObjectId},
                                    {"waybillTemplateUrl", kWaybillTemplateUrl},
                                    {"waybillPrintData", kWaybillPrintData}})
    order[key] = row.text(column);
  for (const auto& [key, column] : {std::pair{"waybillCreatedAtMs", kWaybillCreatedAt},
                                    {"waybillCancelledAtMs", kWaybillCancelledAt},
                                    {"printCount", kPrintCount}})
    order[key] = integer_or_null(row, column);
  order["shippingExceptionKind"] = row.text(kShippingException);
  return order;
}

json::Json sku_snapshot(storage::Connection& db, std::string_view sku_id) {
  if (sku_id.empty()) return json::Json::object();
  try {
    SQLite::Statement select(db, "SELECT spec_name,product_short_name,sku_code FROM warehouse_skus WHERE id=?");
    select.bind(1, std::string(sku_id));
    if (!select.executeStep()) return json::Json::object();
    return {{"specName", select.getColumn(0).getString()},
            {"productShortName", select.getColumn(1).getString()},
            {"skuCode", select.getColumn(2).getString()}};
  } catch (const SQLite::Exception& e) {
    throw CommandError(db_error("读取规格快照", e.what()));
  }
}

std::string db_error(std::string_view label, std::string_view message) {
  const bool missing = message.find("no such column") != std::string_view::npos ||
                       message.find("no such table") != std::string_view::npos;
  if (missing) return "数据库结构不完整（" + std::string(label) + "）：" + std::string(message);
  return "数据库" + std::string(label) + "失败：" + std::string(message);
}

}  // namespace parcelory::data_center
