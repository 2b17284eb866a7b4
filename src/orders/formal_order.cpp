/*
 * Reads formal orders out of database rows in two ways: row_value builds a JSON value, and
 * write_order appends the same object as text. Both lay the columns listed in kOverlays over the
 * stored record, with the column winning over a record key of the same name. The select list, the
 * Column positions and kOverlays describe one layout and have to change together, as do
 * overlay_value and write_overlay. Apart from that, sku_snapshot reads one SKU, and db_error words
 * the failures.
 */
#include "orders/formal_order.h"

#include "common/command_error.h"
#include "common/json_scan.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>
#include <vector>

namespace parcelory::data_center {
namespace {

using storage::sql::Row;

// Stored JSON text as a value; text that does not parse (or nests too deep) is null.
json::Json parsed_or_null(const std::string& text) {
  try {
    // Bad text can show up in two ways, as a discarded value or as a DecodeError, and both end as
    // null so that one damaged column does not stop the whole read.
    auto value = json::parse_or_discarded(text);
    // Returned on its own, not through a conditional, so the parsed tree is moved, not copied.
    if (value.is_discarded()) return nullptr;
    return value;
  } catch (const json::DecodeError&) {
    return nullptr;
  }
}

// Keeps SQL NULL apart from an empty string: the first becomes null, the second "".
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
  // The order must follow the select list exactly, because the readers find columns by number
  // alone. A column added in the middle of only one of the two shifts every later value to the
  // wrong key.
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
  // Built once, on the first call, and then shared; C++ makes that initialization thread-safe, and
  // the returned reference stays valid.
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

namespace {

// How a column becomes the value of its key.
enum class Kind {
  TextOrNull,
  IntegerOrNull,
  Parsed,  // stored JSON text; null when it does not parse
  // Unlike TextOrNull, this kind has no null form, so its column is expected to hold text in every
  // row.
  Text,
  Flag,  // an integer, true when not 0
};

// Ties one output key to its column and its conversion, so both writers work from the same table.
struct Overlay {
  std::string_view key;
  Column column;
  Kind kind;
  // Marks a key that is set only for OrderShape::Whole.
  bool whole_only = false;
};

// The keys set on top of the stored record, sorted by key: the text writer merges them with the
// record's own keys in the order a JSON object value keeps.
constexpr Overlay kOverlays[] = {
    {"dataCenterBatchId", kBatchId, Kind::TextOrNull},
    {"exportEventId", kExportEventId, Kind::TextOrNull},
    {"exportFile", kExportFile, Kind::TextOrNull},
    {"exportStatus", kExportStatus, Kind::TextOrNull},
    {"exportedAtMs", kExportedAt, Kind::IntegerOrNull},
    {"globalOrderId", kGlobalOrderId, Kind::Text},
    {"modifiedAfterExport", kModifiedAfterExport, Kind::Flag},
    {"origin", kOrigin, Kind::Parsed},
    {"originalSavedRecord", kOriginalSavedRecord, Kind::Parsed, true},
    {"printCount", kPrintCount, Kind::IntegerOrNull},
    {"qualityIssues", kQualityIssues, Kind::Parsed},
    {"qualityStatus", kEffectiveQuality, Kind::TextOrNull},
    {"savedAtMs", kSavedAt, Kind::IntegerOrNull},
    {"shippingExceptionKind", kShippingException, Kind::Text},
    {"updatedAtMs", kUpdatedAt, Kind::IntegerOrNull},
    {"warehouseSpecSnapshot", kSpecSnapshot, Kind::Parsed},
    {"waybillCancelledAtMs", kWaybillCancelledAt, Kind::IntegerOrNull},
    {"waybillCpCode", kWaybillCpCode, Kind::Text},
    {"waybillCreatedAtMs", kWaybillCreatedAt, Kind::IntegerOrNull},
    {"waybillObjectId", kWaybillObjectId, Kind::Text},
    {"waybillPrintData", kWaybillPrintData, Kind::Text},
    {"waybillProvider", kWaybillProvider, Kind::Text},
    {"waybillStatus", kWaybillStatus, Kind::Text},
    {"waybillTemplateUrl", kWaybillTemplateUrl, Kind::Text},
};
// The merge in write_order relies on this order, so a misplaced entry stops the build. Comparison
// is by bytes, with capitals before small letters: "exportStatus" comes before "exportedAtMs".
static_assert(std::ranges::is_sorted(kOverlays, {}, &Overlay::key));

bool applies(const Overlay& overlay, OrderShape shape) { return shape == OrderShape::Whole || !overlay.whole_only; }

// Must give the same value that write_overlay writes for each kind, or the two forms of an order
// would differ.
json::Json overlay_value(const Row& row, const Overlay& overlay) {
  switch (overlay.kind) {
    case Kind::TextOrNull:
      return text_or_null(row, overlay.column);
    case Kind::IntegerOrNull:
      return integer_or_null(row, overlay.column);
    case Kind::Parsed:
      return parsed_or_null(row.text(overlay.column));
    case Kind::Text:
      return row.text(overlay.column);
    case Kind::Flag:
      return row.integer(overlay.column) != 0;
  }
  // Not reached for the kinds declared above, each of which returns inside the switch.
  return nullptr;
}

// Whether stored JSON text reads as a value, as parsed_or_null would read it.
bool readable(std::string_view text, json::ObjectVisitor* members = nullptr) {
  // With a visitor, members may already have been delivered when the scan fails, so the caller has
  // to discard them on false.
  try {
    if (members) return json::scan(text, *members);
    return json::scan(text);
  } catch (const json::DecodeError&) {
    return false;
  }
}

void write_overlay(std::string& out, const Row& row, const Overlay& overlay) {
  switch (overlay.kind) {
    case Kind::TextOrNull:
    case Kind::Text:
      // Only TextOrNull checks for NULL; an empty string in either kind is written as "".
      if (overlay.kind == Kind::TextOrNull && row.is_null(overlay.column)) {
        out += "null";
      } else {
        json::append_string(row.text_view(overlay.column), out, json::NonAscii::Escaped);
      }
      return;
    case Kind::IntegerOrNull:
      if (const auto value = row.optional_integer(overlay.column)) {
        out += std::to_string(*value);
      } else {
        out += "null";
      }
      return;
    case Kind::Parsed: {
      const auto text = row.text_view(overlay.column);
      // The stored text is copied into the output without being parsed into a value, so it is
      // checked first: one broken fragment would make the surrounding JSON unreadable.
      if (readable(text)) {
        json::append_ascii(text, out);
      } else {
        out += "null";
      }
      return;
    }
    case Kind::Flag:
      out += row.integer(overlay.column) != 0 ? "true" : "false";
      return;
  }
}

// The stored record's members, each key once with its last value (as a parse keeps it), sorted.
struct RecordMembers final : json::ObjectVisitor {
  // The key is a copy but the value is only a view, so members must be used while the scanned
  // record text is still alive.
  struct Member {
    std::string key;
    std::string_view value;
  };
  std::vector<Member> members;

  void member(std::string_view key, std::string_view value) override { members.push_back({std::string(key), value}); }

  void read(std::string_view record_json) {
    members.clear();
    if (!readable(record_json, this)) {
      // Drops what was collected before the scan failed, so a damaged record adds no keys at all,
      // as in row_value.
      members.clear();
      return;
    }
    // For {"b":1,"a":2,"b":3} sorting gives a:2, b:1, b:3. Stability keeps the two b's in written
    // order, and the loop below then leaves a:2, b:3.
    std::ranges::stable_sort(members, {}, &Member::key);
    // Of equal keys the stable sort leaves the last written last: keep that one.
    auto kept = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
      // A member followed by an equal key is superseded. The next element is still intact here,
      // because moves only go to positions at or before the current one.
      if (std::next(it) != members.end() && std::next(it)->key == it->key) continue;
      // Avoids moving an element onto itself, which could empty its key.
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    // What lies past the kept range is superseded or moved-from.
    members.erase(kept, members.end());
  }
};

}  // namespace

json::Json row_value(const Row& row, OrderShape shape) {
  // A stored record that is not an object (null, an array, a number) has no keys to keep.
  auto order = parsed_or_null(row.text(kRecordJson));
  if (!order.is_object()) order = json::Json::object();
  // Overlays are assigned after the record is parsed, so the column's value replaces a stored key
  // of the same name.
  for (const auto& overlay : kOverlays)
    if (applies(overlay, shape)) order[std::string(overlay.key)] = overlay_value(row, overlay);
  return order;
}

void write_order(std::string& out, const Row& row, OrderShape shape) {
  // Reuses the member list's storage from row to row, with one list per thread and so no locking.
  // Its views go stale once the row's text does, but read() clears them before the next use.
  thread_local RecordMembers record;
  record.read(row.text_view(kRecordJson));
  out += '{';
  bool first = true;
  // Puts the comma before every key but the first, so neither loop has to know which key comes
  // last.
  const auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    json::append_string(name, out, json::NonAscii::Escaped);
    out += ':';
  };
  // Merges two sorted lists. With record keys city, exportFile and zone, city goes out before
  // dataCenterBatchId, exportFile gives way to the column's value, and zone is left for the final
  // loop.
  auto member = record.members.begin();
  for (const auto& overlay : kOverlays) {
    if (!applies(overlay, shape)) continue;
    for (; member != record.members.end() && member->key <= overlay.key; ++member) {
      // The record's own value is passed over here, and the overlay written after the loop takes
      // its place, so the key appears once.
      if (member->key == overlay.key) continue;
      key(member->key);
      json::append_ascii(member->value, out);
    }
    key(overlay.key);
    write_overlay(out, row, overlay);
  }
  // Writes the record keys that sort after the last overlay applied.
  for (; member != record.members.end(); ++member) {
    key(member->key);
    json::append_ascii(member->value, out);
  }
  out += '}';
}

json::Json sku_snapshot(storage::Connection& db, std::string_view sku_id) {
  // An empty id means no SKU is bound, so the answer is {} without a query.
  if (sku_id.empty()) return json::Json::object();
  try {
    // Preparing the statement is inside the try as well, since a missing table or column already
    // fails at that point.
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
  // Goes by SQLite's English message text. "no such table: warehouse_skus" gets the wording for an
  // incomplete database, while "database is locked" gets the general failure wording; both keep
  // the original message at the end.
  const bool missing = message.find("no such column") != std::string_view::npos ||
                       message.find("no such table") != std::string_view::npos;
  if (missing) return "数据库结构不完整（" + std::string(label) + "）：" + std::string(message);
  return "数据库" + std::string(label) + "失败：" + std::string(message);
}

}  // namespace parcelory::data_center
