/*
 * Checks how a JSON filter from the page becomes SQL: decoding, the WHERE text with its bound
 * values, sorting, paging and the column whitelist. The first tests compare the generated text and
 * values without a database, and the fixture at the end runs the same pieces against real orders
 * to see which rows match. Text and values must stay in step, since each question mark takes the
 * next value in order. Names and values from the page may choose among fixed SQL fragments but
 * must not become part of the text.
 */
#include "orders/filter.h"

#include "orders/formal_order.h"
#include "orders/order_center_database.h"
#include "support/errors.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

// Throws json::DecodeError when a key has the wrong type, which the decoding test relies on.
Filter filter_of(const Json& value) { return json::decode<Filter>(value); }

// Turns the bound values into a JSON array, so type and order can be compared with the literals in
// the case tables. A value is either a 64-bit integer or a string.
Json values_of(const Where& where) {
  Json out = Json::array();
  for (const auto& value : where.values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      out.push_back(*number);
    } else {
      out.push_back(std::get<std::string>(value));
    }
  }
  return out;
}

// Taken from the constants of the code under test, so the cases below check how these expressions
// are wrapped and not what they contain.
const std::string kQuality(EFFECTIVE_QUALITY_SQL);
const std::string kException(SHIPPING_EXCEPTION_SQL);
// Nine columns with a placeholder each, which is why a single query text has to be bound nine
// times.
const std::string kSearch =
    "(r.source_text LIKE ? OR r.recipient LIKE ? OR r.phone LIKE ? OR r.detail_address LIKE ? OR "
    "r.original_spec LIKE ? OR r.sender_customer LIKE ? OR r.customer_code LIKE ? OR r.customer_name LIKE ? OR "
    "r.tracking_number LIKE ?)";

TEST(OrderFilter, TranslatesEachKeyIntoFixedTextAndBoundValues) {
  struct Case {
    const char* filter;
    std::string where;
    const char* values;
  };
  // The leading 1=1 lets every condition be appended with AND. Conditions come in a fixed order,
  // not that of the JSON: the last case names warehouseSkuId first, yet the cpCode clause leads.
  // An unknown fulfillment view turns into 0=1 and matches nothing, while unknown keys, unknown
  // columns and empty value lists add no condition. The status not_acquired also covers an empty
  // status and binds no value.
  const Case cases[] = {
      {R"({})", "1=1", "[]"},
      {R"({"unknownKey":"x","sortBy":"phone","page":3})", "1=1", "[]"},
      {R"({"waybillStatus":"not_acquired","cpCode":"YTO"})",
       "1=1 AND r.waybill_status IN ('','not_acquired') AND r.waybill_cp_code=?", R"(["YTO"])"},
      {R"({"waybillStatus":"printed"})", "1=1 AND r.waybill_status=?", R"(["printed"])"},
      {R"({"exportStatus":"exported"})", "1=1 AND r.export_status=?", R"(["exported"])"},
      {R"({"exceptionKind":"print_failed"})", "1=1 AND (" + kException + ")=?", R"(["print_failed"])"},
      {R"({"fulfillmentView":"cancelled"})", "1=1 AND r.waybill_status='cancelled'", "[]"},
      {R"({"fulfillmentView":"Printed"})", "1=1 AND 0=1", "[]"},
      {R"({"fulfillmentView":" "})", "1=1 AND 0=1", "[]"},
      {R"({"fulfillmentView":"exceptions"})", "1=1 AND (" + kException + ")<>''", "[]"},
      {R"({"acquiredFromMs":1000,"acquiredToMs":1000})",
       "1=1 AND r.waybill_created_at_ms>=? AND r.waybill_created_at_ms<=?", "[1000,1000]"},
      {R"({"printedToMs":-5,"dateFromMs":7,"dateToMs":null})", "1=1 AND r.printed_at_ms<=? AND r.saved_at_ms>=?",
       "[-5,7]"},
      {R"({"qualityStatus":"problem_unknown"})", "1=1 AND (" + kQuality + "='problem' OR " + kQuality + "='unknown')",
       "[]"},
      {R"({"qualityStatus":"normal"})", "1=1 AND " + kQuality + "=?", R"(["normal"])"},
      {R"({"aiCalibrated":true})", "1=1 AND COALESCE(r.ai_calibrated_at_ms,0)>0", "[]"},
      {R"({"aiCalibrated":false})", "1=1 AND COALESCE(r.ai_calibrated_at_ms,0)=0", "[]"},
      {R"({"aiCalibrated":null})", "1=1", "[]"},
      {R"({"query":"  萧山区　"})", "1=1 AND " + kSearch,
       R"(["%萧山区%","%萧山区%","%萧山区%","%萧山区%","%萧山区%","%萧山区%","%萧山区%","%萧山区%","%萧山区%"])"},
      {R"({"query":" 　 "})", "1=1", "[]"},
      // Blanks are a real value everywhere but in the query.
      {R"({"customerId":" "})", "1=1 AND r.customer_id=?", R"([" "])"},
      {R"({"columnFilters":{"city":["杭州市","宁波市"],"nope":["x"],"phone":[]}})",
       "1=1 AND CAST(r.city AS TEXT) IN (?,?)", R"(["杭州市","宁波市"])"},
      {R"({"columnFilters":{"issue":["problem"]}})", "1=1 AND CAST(" + kQuality + " AS TEXT) IN (?)", R"(["problem"])"},
      {R"({"warehouseSkuId":"k","recognitionSource":"ai","customerId":"c","senderId":"s","operatorId":"o",
           "dataCenterBatchId":"b","exportStatus":"failed","cpCode":"ZTO","printedFromMs":1,"dateToMs":9})",
       "1=1 AND r.waybill_cp_code=? AND r.printed_at_ms>=? AND r.export_status=? AND r.customer_id=? AND "
       "r.sender_id=? AND r.operator=? AND r.data_center_batch_id=? AND r.warehouse_sku_id=? AND "
       "r.recognition_source=? AND r.saved_at_ms<=?",
       R"(["ZTO",1,"failed","c","s","o","b","k","ai",9])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const auto where = filter_where(filter_of(Json::parse(c.filter)));
    EXPECT_EQ(where.text, c.where);
    // Compared as a list, so a value bound in the wrong position fails even when the text is
    // right.
    EXPECT_EQ(values_of(where), Json::parse(c.values));
  }
}

// Texts that could never occur in the fixed SQL: random code points from ASCII, quotes and CJK.
std::string random_text(std::mt19937& rng) {
  // Mixes quotes, comment marks, wildcards, a placeholder sign and multi-byte characters, the
  // pieces that would change a statement if they were pasted into it.
  static const std::vector<std::string> pieces = {"'", "\"", ";",  "--", "%",  "_",  ")", "x",    "Q", "7",
                                                  " ", "萧", "区", "　", "\\", "/*", "?", "DROP", "é", "\n"};
  // Counts pieces, not bytes: every text has 8 to 16 of them after the leading Z.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(8, 16);
  std::string out = "Z";  // no fixed text contains an upper-case Z
  for (std::size_t i = length(rng); i > 0; --i) out += pieces[pick(rng)];
  return out;
}

TEST(OrderFilter, NoValueOfTheFilterEverReachesTheStatementText) {
  // A fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::int64_t> number(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max());
  const char* text_keys[] = {"fulfillmentView", "exceptionKind", "cpCode",        "waybillStatus",
                             "query",           "exportStatus",  "qualityStatus", "recognitionSource",
                             "customerId",      "senderId",      "operatorId",    "dataCenterBatchId",
                             "warehouseSkuId",  "sortBy",        "sortDirection"};
  const char* time_keys[] = {"acquiredFromMs", "acquiredToMs", "printedFromMs",
                             "printedToMs",    "dateFromMs",   "dateToMs"};
  // Mixes plain columns with computed ones such as issue and shipping_exception. All six are in
  // the whitelist, so their values do get bound.
  const char* columns[] = {"city", "issue", "remark", "saved_at", "shipping_exception", "customer_name"};
  std::string first_text;
  for (int round = 0; round < 300; ++round) {
    Json filter = Json::object();
    std::vector<std::string> texts;
    // Stores the text in the filter and keeps a copy for the search below. This covers sortBy and
    // sortDirection too, which act on the ORDER BY part.
    for (const char* key : text_keys) texts.push_back(filter[key] = random_text(rng));
    for (const char* key : time_keys) filter[key] = number(rng);
    // Three values for each column in every round, because the number of placeholders follows the
    // number of values and the text is compared between rounds.
    for (const char* column : columns)
      for (int i = 0; i < 3; ++i) filter["columnFilters"][column].push_back(random_text(rng));
    // A column name outside the whitelist. It is not in the list of texts, so the search for Z
    // below is what covers it.
    filter["columnFilters"][random_text(rng)] = Json::array({random_text(rng)});
    filter["page"] = number(rng);
    filter["pageSize"] = number(rng);

    const auto decoded = filter_of(filter);
    const auto where = filter_where(decoded);
    // Joins both generated parts, because a sort key could reach the statement just as a condition
    // could.
    const auto statement = where.text + " ORDER BY " + order_by(decoded);
    for (const auto& text : texts) EXPECT_EQ(statement.find(text), std::string::npos) << text;
    for (const auto& [column, values] : filter["columnFilters"].items())
      for (const auto& value : values) EXPECT_EQ(statement.find(value.get<std::string>()), std::string::npos);
    // Nor does a column id outside the whitelist (each random text starts with Z).
    EXPECT_EQ(statement.find('Z'), std::string::npos);
    // The same keys with other values give the same text.
    if (round == 0) first_text = statement;
    // The text depends on which keys are present and how many values they have, not on what the
    // values are.
    EXPECT_EQ(statement, first_text);
  }
}

TEST(OrderFilter, RefusesMoreColumnFilterValuesThanOneStatementCanBind) {
  Filter filter;
  // 20000 and 10000 values add up to exactly the limit of 30000, which is still accepted. The
  // limit applies to the sum over the columns, not to each column.
  filter.column_filters["city"] = std::vector<std::string>(20000, "杭州市");
  filter.column_filters["phone"] = std::vector<std::string>(10000, "1");
  EXPECT_EQ(filter_where(filter).values.size(), kMaxColumnFilterValues);
  filter.column_filters["nope"] = {"x"};  // counted too: the page sent it
  // The extra value makes 30001. Its column is unknown and would bind nothing, yet it still tips
  // the filter over the limit.
  EXPECT_EQ(error_of([&] { filter_where(filter); }), "列筛选的取值过多，最多 30000 个，请减少勾选的值");
}

TEST(OrderFilter, DecodingRefusesWrongTypesAndNamesTheKey) {
  struct Case {
    const char* filter;
    const char* error;
  };
  // Null is refused for query, page and columnFilters, although dateToMs and aiCalibrated accept
  // it as unset in the first test. An integer above the signed 64-bit range is an invalid value
  // rather than an invalid type. Errors inside columnFilters name that key and not the column.
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected struct Filter"},
      {R"({"query":null})", "field `query`: invalid type: null, expected a string"},
      {R"({"cpCode":5})", "field `cpCode`: invalid type: integer `5`, expected a string"},
      {R"({"dateFromMs":1.5})", "field `dateFromMs`: invalid type: floating point `1.5`, expected i64"},
      {R"({"dateToMs":18446744073709551615})",
       "field `dateToMs`: invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"page":null})", "field `page`: invalid type: null, expected i64"},
      {R"({"pageSize":"10"})", "field `pageSize`: invalid type: string \"10\", expected i64"},
      {R"({"aiCalibrated":"true"})", "field `aiCalibrated`: invalid type: string \"true\", expected a boolean"},
      {R"({"columnFilters":null})", "field `columnFilters`: invalid type: null, expected a map"},
      {R"({"columnFilters":{"city":"杭州市"}})",
       "field `columnFilters`: invalid type: string \"杭州市\", expected a sequence"},
      {R"({"columnFilters":{"city":[1]}})", "field `columnFilters`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // Catches DecodeError by type, so any other exception fails the test instead of being
    // compared.
    try {
      filter_of(Json::parse(c.filter));
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(OrderFilter, PagingClampsAndSaturates) {
  struct Case {
    std::int64_t page, size, want_page, want_size;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Pages below 1 become 1. Sizes of 0 or less become 100, not 1, and sizes above 1000 become
  // 1000. The page number has no upper limit here, so the offset has to cope with the largest one.
  const Case cases[] = {
      {-5, 0, 1, 100}, {0, 0, 1, 100},       {1, -3, 1, 100},          {2, 5000, 2, 1000},
      {7, 1, 7, 1},    {kMin, kMin, 1, 100}, {kMax, kMax, kMax, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.size));
    Filter filter;
    filter.page = c.page;
    filter.page_size = c.size;
    EXPECT_EQ(page(filter), c.want_page);
    EXPECT_EQ(page_size(filter), c.want_size);
  }
  // The offset is (page - 1) * size and the end is page * size: page 3 of 100 covers rows 200 up
  // to 300.
  EXPECT_EQ(page_offset(1, 100), 0);
  EXPECT_EQ(page_offset(3, 100), 200);
  EXPECT_EQ(page_end(3, 100), 300);
  // (kMax - 1) * 1000 does not fit 64 bits, so the result stops at the maximum instead of turning
  // negative.
  EXPECT_EQ(page_offset(kMax, 1000), kMax);
  // The first page whose end overflows: 9223372036854776 * 1000 is 9223372036854776000, just above
  // the maximum, while the page before it still fits.
  EXPECT_EQ(page_end(kMax / 1000 + 1, 1000), kMax);
}

TEST(OrderFilter, SortsByAWhitelistedColumnThenByIdAscending) {
  struct Case {
    const char* sort_by;
    const char* direction;
    std::string want;
  };
  // Just the exact text "asc" sorts upwards; "ASC" and an empty direction give DESC. An unknown
  // column falls back to the save time but keeps the requested direction. The id comes last and
  // ascending in each case, so rows with equal keys keep one order from page to page.
  const Case cases[] = {
      {"", "", "r.saved_at_ms DESC,r.id ASC"},
      {"quantity", "asc", "CAST(r.quantity AS REAL) ASC,r.id ASC"},
      {"parsed_at", "desc", "r.recognition_time_ms DESC,r.id ASC"},
      {"exported_at", "asc", "r.exported_at_ms ASC,r.id ASC"},
      {"phone", "ASC", "r.phone DESC,r.id ASC"},
      {"r.phone; DROP TABLE x", "asc", "r.saved_at_ms ASC,r.id ASC"},
      {"Phone", "asc", "r.saved_at_ms ASC,r.id ASC"},
      {"issue", "asc", kQuality + " ASC,r.id ASC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort_by);
    Filter filter;
    filter.sort_by = c.sort_by;
    filter.sort_direction = c.direction;
    EXPECT_EQ(order_by(filter), c.want);
  }
}

TEST(OrderFilter, WhitelistsExactlyTheGridColumnIds) {
  const char* ids[] = {"recipient_name",
                       "phone",
                       "province",
                       "city",
                       "district",
                       "detail_address",
                       "spec_name",
                       "quantity",
                       "warehouse_spec",
                       "source_text",
                       "remark",
                       "confidence",
                       "sender_name",
                       "sender_phone",
                       "sender_address",
                       "customer_name",
                       "operator",
                       "data_center_batch",
                       "saved_at",
                       "parsed_at",
                       "issue",
                       "export_status",
                       "exported_at",
                       "export_file",
                       "waybill_status",
                       "waybill_cp_code",
                       "courier_name",
                       "tracking_number",
                       "waybill_created_at",
                       "printed_at_ms",
                       "print_count",
                       "shipping_exception"};
  // An id the whitelist knows yields an expression; any other yields an empty result.
  for (const char* id : ids) EXPECT_TRUE(column_expr(id)) << id;
  // Matching is exact in case and blanks. Real table columns such as record_json are refused too,
  // so knowing a column's name is not enough to filter or sort by it.
  for (const char* id : {"", "Phone", "phone ", "id", "record_json", "r.phone"}) EXPECT_FALSE(column_expr(id)) << id;
  // Code and name are joined when there is a code, so C1 and Li show as "C1 · Li". Without a code
  // the name stands alone, and without both the fixed label 未指定客户 is used.
  EXPECT_EQ(*column_expr("customer_name"),
            "CASE WHEN r.customer_code<>'' THEN r.customer_code||' · '||r.customer_name WHEN r.customer_name<>'' "
            "THEN r.customer_name ELSE '未指定客户' END");
  // SUM over no rows is NULL in SQL, so COALESCE turns an empty result into 0. An empty view
  // counts every order.
  EXPECT_EQ(fulfillment_count_expr(""), "COALESCE(SUM(CASE WHEN 1=1 THEN 1 ELSE 0 END),0)");
  EXPECT_EQ(fulfillment_count_expr("printing"),
            "COALESCE(SUM(CASE WHEN r.waybill_status='printing' THEN 1 ELSE 0 END),0)");
  // The unknown view reuses the 0=1 condition from the WHERE text, so its count is 0 and not an
  // error.
  EXPECT_EQ(fulfillment_count_expr("nope"), "COALESCE(SUM(CASE WHEN 0=1 THEN 1 ELSE 0 END),0)");
}

// Runs the generated text in SQLite, which catches broken SQL and wrong matches that comparing
// strings cannot.
class OrderFilterDatabaseTest : public testing::OrderCenterDatabaseTest {
 protected:
  // Ids of the orders the filter matches, in the paged list's order.
  std::string matching(const Json& value) {
    const auto filter = filter_of(value);
    const auto where = filter_where(filter);
    auto connection = db();
    SQLite::Statement select(
        connection, "SELECT r.id FROM data_center_records r WHERE " + where.text + " ORDER BY " + order_by(filter));
    // Values are bound in the order of their placeholders in the WHERE text; the ORDER BY part
    // adds none.
    bind_values(select, where.values);
    std::string ids;
    while (select.executeStep()) ids += (ids.empty() ? "" : " ") + select.getColumn(0).getString();
    return ids;
  }
  // Gives an SQL expression, not a number: the database takes its own clock in seconds, times
  // 1000, less 60000 per minute. For 11 minutes it subtracts 660000.
  static std::string minutes_ago(int minutes) {
    return "CAST(strftime('%s','now') AS INTEGER)*1000-" + std::to_string(minutes * 60000);
  }
};

TEST_F(OrderFilterDatabaseTest, MatchesTheOrdersEachConditionNames) {
  enabled_sku("on");
  // A disabled SKU, so the order bound to it counts as a quality problem even though it has a SKU.
  enabled_sku("off", false);
  // Calibration time 0 has to count as not calibrated, like the orders that leave the column
  // unset.
  order("unknown", {{"warehouse_sku_id", "'on'"}, {"quality_status", "'unknown'"}, {"ai_calibrated_at_ms", "0"}});
  order("disabled", {{"warehouse_sku_id", "'off'"}, {"waybill_created_at_ms", "1000"}});
  // Acquired one millisecond before the range 1000 to 1000 used below, so it shows that the lower
  // bound cuts exactly there.
  order("normal", {{"warehouse_sku_id", "'on'"}, {"ai_calibrated_at_ms", "5"}, {"waybill_created_at_ms", "999"}});
  order("acquired-printed",
        {{"waybill_status", "'acquired'"}, {"printed_at_ms", "5"}, {"export_status", "'exported'"}});
  // Has a print time like the order above, but its failed status keeps it out of the printed view.
  order("failed-printed", {{"waybill_status", "'print_failed'"}, {"printed_at_ms", "5"}, {"quantity", "'10'"}});
  order("nine", {{"quantity", "'9'"}, {"city", "'杭州市'"}, {"phone", "'1234'"}});

  struct Case {
    const char* filter;
    const char* ids;
  };
  // Most lists are in id order because none of the orders sets a save time. The query " 1_3 " is
  // trimmed and its underscore still acts as a wildcard, so it finds phone 1234. Quantities sort
  // as numbers: 9 comes before 10, where a text sort would put "10" first. Column filters compare
  // as text, so a save time of 10 is matched by "10".
  const Case cases[] = {
      {R"({"qualityStatus":"problem_unknown"})", "acquired-printed disabled failed-printed nine unknown"},
      {R"({"qualityStatus":"normal"})", "normal"},
      {R"({"fulfillmentView":"printed"})", "acquired-printed"},
      {R"({"fulfillmentView":"Printed"})", ""},
      {R"({"aiCalibrated":false})", "acquired-printed disabled failed-printed nine unknown"},
      {R"({"aiCalibrated":true})", "normal"},
      {R"({"acquiredFromMs":1000,"acquiredToMs":1000})", "disabled"},
      {R"({"exportStatus":"exported"})", "acquired-printed"},
      {R"({"query":" 1_3 "})", "nine"},
      {R"({"columnFilters":{"city":["杭州市","宁波市"],"nope":["x"]}})", "nine"},
      {R"({"columnFilters":{"saved_at":["10"],"quantity":["9"]}})", "nine"},
      {R"({"columnFilters":{"issue":["problem"]}})", "acquired-printed disabled failed-printed nine"},
      {R"({"sortBy":"quantity","sortDirection":"asc","columnFilters":{"quantity":["9","10"]}})", "nine failed-printed"},
      {R"({"sortBy":"quantity","columnFilters":{"quantity":["9","10"]}})", "failed-printed nine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(matching(Json::parse(c.filter)), c.ids);
  }
}

TEST_F(OrderFilterDatabaseTest, MatchesShippingExceptionsByKindAndView) {
  // Fills in the tracking number, print data and template, so that age is the one thing that can
  // make these orders exceptional.
  const auto printing = [](int minutes) {
    return std::map<std::string, std::string>{{"waybill_status", "'printing'"},
                                              {"tracking_number", "'T1'"},
                                              {"waybill_print_data", "'data'"},
                                              {"waybill_template_url", "'u'"},
                                              {"updated_at_ms", minutes_ago(minutes)}};
  };
  // 11 and 9 minutes lie on either side of the timeout, with enough distance that the running time
  // of the test does not matter.
  order("late", printing(11));
  order("recent", printing(9));
  // Printed with a tracking number but without print data, which makes it the other kind of
  // exception.
  order("no-data", {{"waybill_status", "'printed'"}, {"tracking_number", "'T2'"}});
  EXPECT_EQ(matching({{"exceptionKind", "printing_timeout"}}), "late");
  EXPECT_EQ(matching({{"exceptionKind", "missing_print_data"}}), "no-data");
  // The view gathers both kinds, and the recent printing order stays out.
  EXPECT_EQ(matching({{"fulfillmentView", "exceptions"}}), "late no-data");
  // The printing view goes by status alone, so the late order shows up here as well as among the
  // exceptions.
  EXPECT_EQ(matching({{"fulfillmentView", "printing"}}), "late recent");
}

}  // namespace
}  // namespace parcelory::data_center
