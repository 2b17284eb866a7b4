#pragma once

// The formal order: one row of data_center_records as every read of the order center returns it.
// Reads select the 25 values of `formal_order_columns()` from "data_center_records r" and turn
// each row into a JSON object with `row_value`: the stored record with 24 keys set on top of it.
//
//   position  value                          key
//   1         r.record_json                  (the base object)
//   2..12     batch, times, origin, export   dataCenterBatchId, savedAtMs, ... qualityIssues
//   13        EFFECTIVE_QUALITY_SQL          qualityStatus
//   14        r.modified_after_export        modifiedAfterExport
//   15        GLOBAL_ORDER_ID_SQL            globalOrderId
//   16..24    waybill columns, print count   waybillProvider, ... printCount
//   25        SHIPPING_EXCEPTION_SQL         shippingExceptionKind
//
// The three expressions are shared with the order filter, the counts and the export trace, so an
// order reads the same status, identifier and exception wherever it is shown.

#include "common/json.h"
#include "storage/sql.h"

#include <string>
#include <string_view>

namespace parcelory::data_center {

// "problem" for an order without an enabled SKU, else the stored quality status.
inline constexpr std::string_view EFFECTIVE_QUALITY_SQL =
    "CASE WHEN r.warehouse_sku_id='' OR NOT EXISTS(SELECT 1 FROM warehouse_skus s WHERE s.id=r.warehouse_sku_id "
    "AND s.enabled=1) THEN 'problem' ELSE r.quality_status END";

// The first rule that holds names the order's shipping exception; none gives ''. "Printing" times
// out after 10 minutes by the database's clock.
inline constexpr std::string_view SHIPPING_EXCEPTION_SQL =
    "CASE"
    " WHEN trim(r.tracking_number)<>'' AND r.waybill_print_data='' AND "
    "COALESCE(json_extract(r.record_json,'$.printData'),'')='' THEN 'missing_print_data'"
    " WHEN r.waybill_status='print_failed' THEN 'print_failed'"
    " WHEN r.waybill_status='printing' AND COALESCE(r.updated_at_ms,0)>0 AND "
    "r.updated_at_ms<(CAST(strftime('%s','now') AS INTEGER)*1000-600000) THEN 'printing_timeout'"
    " WHEN r.waybill_status='acquire_failed' THEN 'acquire_failed'"
    " WHEN trim(r.tracking_number)<>'' AND r.waybill_template_url='' THEN 'template_missing'"
    " ELSE '' END";

// The identifier an order is known by across workstations: its earliest frozen business line's,
// else [team, workstation or "legacy-db-<database id>", order id] as compact JSON.
inline constexpr std::string_view GLOBAL_ORDER_ID_SQL =
    "COALESCE((SELECT b.global_order_id FROM export_business_items b WHERE b.record_id=r.id AND "
    "b.global_order_id<>'' ORDER BY b.created_at_ms,b.export_event_id,b.order_index LIMIT 1),"
    "json_array("
    "COALESCE(json_extract(CASE WHEN json_valid(r.origin_json) THEN r.origin_json ELSE '{}' END,'$.teamId'),''),"
    "CASE WHEN COALESCE(json_extract(CASE WHEN json_valid(r.origin_json) THEN r.origin_json ELSE '{}' END,"
    "'$.workstationId'),'')<>'' "
    "THEN json_extract(CASE WHEN json_valid(r.origin_json) THEN r.origin_json ELSE '{}' END,'$.workstationId') "
    "ELSE 'legacy-db-'||(SELECT value FROM history_meta WHERE key='database_uuid') END,"
    "r.id))";

// The 25 values the row reader expects, in its order, for "SELECT <this> FROM data_center_records r".
const std::string& formal_order_columns();

// How much of each order a read returns. The paged list leaves out `originalSavedRecord`: a copy
// of the whole record, over a third of every listed order's bytes, that no grid column shows; the
// trace dialog reads it with the order itself.
enum class OrderShape { Whole, Listed };

// The FormalOrder object of one row of formal_order_columns(). A column of the wrong storage kind
// (or NULL where a value is required) throws the row's CommandError; unparsable JSON text never
// fails: record_json then adds no keys and the parsed overlays become null.
json::Json row_value(const storage::sql::Row& row, OrderShape shape = OrderShape::Whole);

// The same order appended to `out` as JSON text in ASCII, written from the stored texts without
// building a value: a page of a thousand orders is a tree of tens of thousands of nodes.
void write_order(std::string& out, const storage::sql::Row& row, OrderShape shape);

// {specName, productShortName, skuCode} of the SKU, enabled or not; {} for an empty id or an
// unknown SKU. A database failure throws db_error("读取规格快照", …).
json::Json sku_snapshot(storage::Connection& db, std::string_view sku_id);

// The wording of a failed order-center read: "数据库结构不完整（label）：message" when the
// database's message names a missing table or column, else "数据库label失败：message".
std::string db_error(std::string_view label, std::string_view message);

}  // namespace parcelory::data_center
