/*
 * Turns a decoded filter into the parts of a SQL query over data_center_records: a WHERE text with
 * its values, view conditions, sort terms and paging numbers. Column ids and view names are looked
 * up in constant tables, so request text never becomes SQL text, while the remaining values travel
 * beside the text and are bound by position. For that reason clauses and values have to be added
 * in the same order. The second half decodes the JSON request into that filter, leaving defaults
 * that the paging and clause code read as "not set".
 */
#include "orders/filter.h"

#include "common/command_error.h"
#include "common/text.h"
#include "orders/formal_order.h"

#include <array>
#include <limits>
#include <utility>

namespace parcelory::data_center {
namespace {

// Joins code and name, so code "C01" with name "Ann" reads "C01 · Ann". Column filters and sorting
// both use this expression, so a filter value must be the whole label, not the bare code or name.
constexpr std::string_view kCustomerLabel =
    "CASE WHEN r.customer_code<>'' THEN r.customer_code||' · '||r.customer_name WHEN r.customer_name<>'' THEN "
    "r.customer_name ELSE '未指定客户' END";

// Expressions are written against the alias r, which the query must give to data_center_records.
// Where COALESCE supplies '' or 0, a column filter can select rows whose value is missing; a plain
// NULL would match no value in an IN list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kColumns = {{
    {"recipient_name", "r.recipient"},
    {"phone", "r.phone"},
    {"province", "r.province"},
    {"city", "r.city"},
    {"district", "r.district"},
    {"detail_address", "r.detail_address"},
    {"spec_name", "r.original_spec"},
    {"quantity", "r.quantity"},
    {"warehouse_spec", "r.warehouse_sku_id"},
    {"source_text", "r.source_text"},
    {"remark", "json_extract(r.record_json,'$.remark')"},
    {"confidence", "json_extract(r.record_json,'$.confidence')"},
    {"sender_name", "COALESCE(json_extract(r.record_json,'$.senderName'),'')"},
    {"sender_phone", "json_extract(r.record_json,'$.senderPhone')"},
    {"sender_address", "json_extract(r.record_json,'$.senderAddress')"},
    {"customer_name", kCustomerLabel},
    {"operator", "r.operator"},
    {"data_center_batch", "r.data_center_batch_id"},
    {"saved_at", "r.saved_at_ms"},
    {"parsed_at", "r.recognition_time_ms"},
    {"issue", EFFECTIVE_QUALITY_SQL},
    {"export_status", "r.export_status"},
    {"exported_at", "r.exported_at_ms"},
    {"export_file", "r.export_file"},
    {"waybill_status", "r.waybill_status"},
    {"waybill_cp_code", "r.waybill_cp_code"},
    {"courier_name", "COALESCE(NULLIF(r.courier_name,''),r.waybill_cp_code)"},
    {"tracking_number", "r.tracking_number"},
    {"waybill_created_at", "COALESCE(r.waybill_created_at_ms,0)"},
    {"printed_at_ms", "COALESCE(r.printed_at_ms,0)"},
    {"print_count", "COALESCE(r.print_count,0)"},
    {"shipping_exception", SHIPPING_EXCEPTION_SQL},
}};

// An order with status 'acquired' and a print time of 5 counts as printed, not as
// acquired_unprinted: the first view demands no print time, and the second accepts one unless the
// status is among the five it excludes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kViews = {{
    {"pending_waybill",
     "(trim(r.tracking_number)='' OR r.waybill_status='cancelled') AND r.waybill_status<>'acquiring'"},
    {"acquired_unprinted",
     "trim(r.tracking_number)<>'' AND r.waybill_status='acquired' AND COALESCE(r.printed_at_ms,0)=0"},
    {"printing", "r.waybill_status='printing'"},
    {"printed",
     "(r.waybill_status='printed' OR (COALESCE(r.printed_at_ms,0)>0 AND r.waybill_status NOT IN "
     "('cancelled','printing','print_failed','acquiring','acquire_failed')))"},
    {"exceptions", ""},  // built from SHIPPING_EXCEPTION_SQL below
    {"cancelled", "r.waybill_status='cancelled'"},
}};

// The outer parentheses keep the OR terms together when the clause is joined with AND. Its nine
// marks must equal the number of values filter_where adds for it.
constexpr std::string_view kSearchClause =
    "(r.source_text LIKE ? OR r.recipient LIKE ? OR r.phone LIKE ? OR r.detail_address LIKE ? OR "
    "r.original_spec LIKE ? OR r.sender_customer LIKE ? OR r.customer_code LIKE ? OR r.customer_name LIKE ? OR "
    "r.tracking_number LIKE ?)";

// Collects conditions and their values side by side. Starting from "1=1" lets each clause simply
// begin with " AND ", including the first.
class Clauses {
 public:
  // The text is joined as it stands, so a clause with a top-level OR needs its own parentheses;
  // otherwise AND would bind tighter and the other conditions would stop applying to part of it.
  void add(std::string_view clause) { text_ += " AND " + std::string(clause); }
  void add(std::string_view clause, SqlValue value) {
    add(clause);
    add_value(std::move(value));
  }
  void add_value(SqlValue value) { values_.push_back(std::move(value)); }
  // An empty string means the key is not set, so this cannot ask for rows whose column is empty.
  void exact(std::string_view column, const std::string& value) {
    if (!value.empty()) add(std::string(column) + "=?", value);
  }
  // A bound of 0 still applies, since only an absent value skips it. Once applied, a row whose
  // column is NULL fails the comparison and drops out.
  void bound(std::string_view column, std::string_view op, const std::optional<std::int64_t>& value) {
    if (value) add(std::string(column) + std::string(op) + "?", *value);
  }
  Where done() && { return {std::move(text_), std::move(values_)}; }

 private:
  std::string text_ = "1=1";
  std::vector<SqlValue> values_;
};

// Counts across all columns, unknown ids included: three columns of 10,000 values pass, one value
// more throws. It runs before any clause is built.
void check_column_filter_size(const Filter& filter) {
  std::size_t count = 0;
  for (const auto& [id, values] : filter.column_filters) count += values.size();
  if (count > kMaxColumnFilterValues) throw CommandError("列筛选的取值过多，最多 30000 个，请减少勾选的值");
}

void add_column_filters(Clauses& clauses, const Filter& filter) {
  for (const auto& [id, values] : filter.column_filters) {
    // An unknown id or an empty list puts no restriction on the result instead of matching
    // nothing.
    const auto expr = column_expr(id);
    if (!expr || values.empty()) continue;
    std::string marks;
    for (std::size_t i = 0; i < values.size(); ++i) marks += i == 0 ? "?" : ",?";
    // Values arrive as strings, and SQLite does not treat the integer 3 and the text '3' as equal
    // without a conversion, hence the cast. Two cities give "CAST(r.city AS TEXT) IN (?,?)"
    // followed by two values.
    clauses.add("CAST(" + std::string(*expr) + " AS TEXT) IN (" + marks + ")");
    for (const auto& value : values) clauses.add_value(value);
  }
}

}  // namespace

Where filter_where(const Filter& f) {
  check_column_filter_size(f);
  Clauses c;
  if (const auto predicate = fulfillment_predicate(f.fulfillment_view)) c.add(*predicate);
  // The expression yields only the first exception that holds, so an order with several is found
  // under that one kind.
  if (!f.exception_kind.empty()) c.add("(" + std::string(SHIPPING_EXCEPTION_SQL) + ")=?", f.exception_kind);
  if (f.waybill_status == "not_acquired") c.add("r.waybill_status IN ('','not_acquired')");
  c.exact("r.waybill_cp_code", f.cp_code);
  // Skipped for "not_acquired", because an exact match would exclude the rows with an empty status
  // that the clause above lets in.
  if (f.waybill_status != "not_acquired") c.exact("r.waybill_status", f.waybill_status);
  c.bound("r.waybill_created_at_ms", ">=", f.acquired_from_ms);
  c.bound("r.waybill_created_at_ms", "<=", f.acquired_to_ms);
  c.bound("r.printed_at_ms", ">=", f.printed_from_ms);
  c.bound("r.printed_at_ms", "<=", f.printed_to_ms);
  c.exact("r.export_status", f.export_status);
  c.exact("r.customer_id", f.customer_id);
  c.exact("r.sender_id", f.sender_id);
  c.exact("r.operator", f.operator_id);
  c.exact("r.data_center_batch_id", f.data_center_batch_id);
  c.exact("r.warehouse_sku_id", f.warehouse_sku_id);
  c.exact("r.recognition_source", f.recognition_source);
  const std::string quality = std::string(EFFECTIVE_QUALITY_SQL);
  if (f.quality_status == "problem_unknown") {
    c.add("(" + quality + "='problem' OR " + quality + "='unknown')");
  } else {
    // The comparison uses the derived status, so an order without an enabled SKU is found under
    // "problem" whatever its stored status says.
    c.exact(quality, f.quality_status);
  }
  // Unset adds no condition. For false, COALESCE counts a NULL time as not calibrated; a bare
  // comparison with 0 would lose those rows.
  if (f.ai_calibrated)
    c.add(*f.ai_calibrated ? "COALESCE(r.ai_calibrated_at_ms,0)>0" : "COALESCE(r.ai_calibrated_at_ms,0)=0");
  c.bound("r.saved_at_ms", ">=", f.date_from_ms);
  c.bound("r.saved_at_ms", "<=", f.date_to_ms);
  if (const auto query = text::trim(f.query); !query.empty()) {
    c.add(kSearchClause);
    // One copy of the pattern for each mark in kSearchClause; adding a searched column means
    // changing both.
    for (int i = 0; i < 9; ++i) c.add_value("%" + query + "%");
  }
  add_column_filters(c, f);
  return std::move(c).done();
}

// The returned view points into constant text, so it stays valid after the call.
std::optional<std::string_view> column_expr(std::string_view column_id) {
  for (const auto& [id, expr] : kColumns)
    if (id == column_id) return expr;
  return std::nullopt;
}

std::optional<std::string> fulfillment_predicate(std::string_view view) {
  if (view.empty()) return std::nullopt;
  // Tested before the table, whose entry for this view is empty and would leave a dangling AND in
  // the statement.
  if (view == "exceptions") return "(" + std::string(SHIPPING_EXCEPTION_SQL) + ")<>''";
  for (const auto& [name, predicate] : kViews)
    if (name == view) return std::string(predicate);
  return "0=1";
}

std::string fulfillment_count_expr(std::string_view view) {
  // SUM over no rows is NULL in SQL, and COALESCE turns that into a count of 0. The empty view
  // uses "1=1", so its CASE yields 1 for every row.
  return "COALESCE(SUM(CASE WHEN " + fulfillment_predicate(view).value_or("1=1") + " THEN 1 ELSE 0 END),0)";
}

std::int64_t page(const Filter& filter) { return filter.page >= 2 ? filter.page : 1; }

std::int64_t page_size(const Filter& filter) {
  // The field defaults to 0, so a request without a page size gets 100, while one asking for 5000
  // gets 1000.
  if (filter.page_size <= 0) return 100;
  return std::min<std::int64_t>(filter.page_size, 1000);
}

// The rows before a page are the rows up to the end of the previous one: page 3 of size 100 skips
// page_end(2, 100) = 200. Pages count from 1, as page() guarantees.
std::int64_t page_offset(std::int64_t page, std::int64_t page_size) { return page_end(page - 1, page_size); }

std::int64_t page_end(std::int64_t page, std::int64_t page_size) {
  std::int64_t end = 0;
  // A huge page number gives the largest integer instead of signed overflow, which is undefined
  // behaviour in C++. This way it reads as a position far past the last row.
  if (__builtin_mul_overflow(page, page_size, &end)) return std::numeric_limits<std::int64_t>::max();
  return end;
}

std::string order_by(const Filter& filter) {
  std::string expr = "r.saved_at_ms";
  if (filter.sort_by == "quantity") {
    // Compared as a number, 10 sorts after 9; compared as text it would come first.
    expr = "CAST(r.quantity AS REAL)";
  } else if (const auto column = column_expr(filter.sort_by)) {
    expr = *column;
  }
  // The id breaks ties, so rows with equal sort values keep one order and do not repeat or vanish
  // between pages.
  return expr + (filter.sort_direction == "asc" ? " ASC" : " DESC") + ",r.id ASC";
}

void bind_values(SQLite::Statement& statement, const std::vector<SqlValue>& values, int first) {
  // Values take consecutive positions: with first = 3, two values fill 3 and 4. A caller with
  // parameters of its own must number them around that range.
  int position = first;
  for (const auto& value : values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      statement.bind(position++, *number);
    } else {
      statement.bind(position++, std::get<std::string>(value));
    }
  }
}

}  // namespace parcelory::data_center

namespace parcelory::json {
namespace {

// Decodes one key, naming it in the mismatch text.
template <class T>
void take(const Json& object, std::string_view key, T& field) {
  const auto it = object.find(key);
  // An absent key leaves the field at its default in Filter.
  if (it == object.end()) return;
  try {
    field = Decoder<T>::decode(*it);
  } catch (const DecodeError& e) {
    throw DecodeError("field `" + std::string(key) + "`: " + e.what());
  }
}

}  // namespace

// Checks types only. Unknown view names, sort columns and page numbers out of range pass through
// here and get their meaning in the query functions above.
data_center::Filter Decoder<data_center::Filter>::decode(const Json& value) {
  if (!value.is_object()) throw_invalid_type(value, "struct Filter");
  data_center::Filter f;
  take(value, "fulfillmentView", f.fulfillment_view);
  take(value, "exceptionKind", f.exception_kind);
  take(value, "cpCode", f.cp_code);
  take(value, "waybillStatus", f.waybill_status);
  take(value, "acquiredFromMs", f.acquired_from_ms);
  take(value, "acquiredToMs", f.acquired_to_ms);
  take(value, "printedFromMs", f.printed_from_ms);
  take(value, "printedToMs", f.printed_to_ms);
  take(value, "query", f.query);
  take(value, "dateFromMs", f.date_from_ms);
  take(value, "dateToMs", f.date_to_ms);
  take(value, "exportStatus", f.export_status);
  take(value, "qualityStatus", f.quality_status);
  take(value, "recognitionSource", f.recognition_source);
  take(value, "aiCalibrated", f.ai_calibrated);
  take(value, "customerId", f.customer_id);
  take(value, "senderId", f.sender_id);
  take(value, "operatorId", f.operator_id);
  take(value, "dataCenterBatchId", f.data_center_batch_id);
  take(value, "warehouseSkuId", f.warehouse_sku_id);
  take(value, "sortBy", f.sort_by);
  take(value, "sortDirection", f.sort_direction);
  take(value, "page", f.page);
  take(value, "pageSize", f.page_size);
  if (const auto it = value.find("columnFilters"); it != value.end()) {
    if (!it->is_object())
      throw DecodeError("field `columnFilters`: " + std::string("invalid type: ") + describe_found(*it) +
                        ", expected a map");
    // Column ids are kept unchecked; add_column_filters later ignores those it does not know. An
    // error in any list names `columnFilters`, not the column.
    for (const auto& [id, values] : it->items()) {
      try {
        f.column_filters[id] = Decoder<std::vector<std::string>>::decode(values);
      } catch (const DecodeError& e) {
        throw DecodeError("field `columnFilters`: " + std::string(e.what()));
      }
    }
  }
  return f;
}

}  // namespace parcelory::json
