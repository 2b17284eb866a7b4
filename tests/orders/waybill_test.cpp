/*
 * Checks writing the waybill state of an order, and appending and reading waybill events. A state
 * write goes to two places, the columns of the order's row and the matching keys of its
 * record_json, and the tests read both back to see that they agree. Events live in a table of
 * their own and need no existing order. A fixed clock and sequential ids make times and event ids
 * predictable; clock.set moves the time between calls.
 */
#include "orders/waybill.h"

#include "fakes/fixed_clock.h"
#include "orders/order_center_database.h"
#include "support/errors.h"

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

class WaybillTest : public testing::OrderCenterDatabaseTest {
 protected:
  testing::FixedClock clock{1000};
  testing::SequentialIds ids;

  // Lets a test leave out the record id, which then is o1. set({}) passes a JSON null, and value()
  // throws on anything but an object, so null becomes an empty object first.
  WaybillStateInput state(Json value) {
    if (value.is_null()) value = Json::object();
    value["recordId"] = value.value("recordId", "o1");
    return json::decode<WaybillStateInput>(value);
  }
  std::string set(const Json& value) {
    return error_of([&] {
      auto connection = db();
      set_waybill_state(connection, state(value), clock);
    });
  }
  Json record(const std::string& id = "o1") {
    return json::parse(scalar("SELECT record_json FROM data_center_records WHERE id=?1", id));
  }
  // Joins the columns into one string, so that one comparison covers them. In SQL a NULL operand
  // makes the whole concatenation NULL, which is why the times and the count are shown as - when
  // they are NULL.
  std::string row(const std::string& id = "o1") {
    return scalar(
        "SELECT waybill_provider||'|'||waybill_cp_code||'|'||waybill_status||'|'||waybill_object_id||'|'||"
        "waybill_template_url||'|'||courier_name||'|'||tracking_number||'|'||waybill_print_data||'|'||"
        "COALESCE(waybill_created_at_ms,'-')||'|'||COALESCE(waybill_cancelled_at_ms,'-')||'|'||"
        "COALESCE(printed_at_ms,'-')||'|'||COALESCE(print_count,'-')||'|'||updated_at_ms FROM data_center_records "
        "WHERE id=?1",
        id);
  }
  std::string append(Json value) {
    auto connection = db();
    return append_waybill_event(connection, json::decode<WaybillEventInput>(value), ids, clock);
  }
  Json events(const std::string& id) {
    auto connection = db();
    return waybill_events(connection, id);
  }
};

// No waybill key is given, yet the write copies the current columns into record_json, empty ones
// included, and keeps keys that are not its own, such as remark.
TEST_F(WaybillTest, AStateWriteWithOnlyTheOrderMirrorsEveryColumnAndMovesTheTime) {
  order("o1", {{"courier_name", "'圆通'"},
               {"tracking_number", "'YT1'"},
               {"print_count", "2"},
               {"record_json", "'{\"id\":\"o1\",\"remark\":\"留言\"}'"}});
  EXPECT_EQ(set({}), testing::kNoError);
  EXPECT_EQ(row(), "|||||圆通|YT1||-|-|-|2|1000");
  const Json want = {{"id", "o1"},
                     {"remark", "留言"},
                     {"waybillProvider", ""},
                     {"waybillCpCode", ""},
                     {"waybillStatus", ""},
                     {"waybillObjectId", ""},
                     {"waybillTemplateUrl", ""},
                     {"courierName", "圆通"},
                     {"trackingNumber", "YT1"},
                     {"waybillPrintData", ""},
                     {"waybillCreatedAtMs", nullptr},
                     {"waybillCancelledAtMs", nullptr},
                     {"printedAtMs", nullptr},
                     {"printCount", 2}};
  EXPECT_EQ(record(), want);
}

TEST_F(WaybillTest, GivenKeysReplaceTheirColumnsAndTimesDistinguishNullFromAbsent) {
  order("o1", {{"waybill_status", "'acquired'"},
               {"waybill_created_at_ms", "5"},
               {"waybill_cancelled_at_ms", "6"},
               {"printed_at_ms", "7"},
               {"tracking_number", "'YT1'"}});
  // For times, null clears and absence keeps: the created time 5 becomes NULL, the cancelled time
  // stays 6, and the printed time turns from 7 to 9. For text, the empty string is a value like
  // others and clears YT1.
  EXPECT_EQ(set({{"waybillProvider", "cainiao"},
                 {"waybillStatus", "cancelled"},
                 {"trackingNumber", ""},
                 {"waybillCpCode", nullptr},
                 {"waybillCreatedAtMs", nullptr},
                 {"printedAtMs", 9}}),
            testing::kNoError);
  EXPECT_EQ(row(), "cainiao||cancelled||||||-|6|9|-|1000");
  EXPECT_EQ(record()["waybillCreatedAtMs"], nullptr);
  EXPECT_EQ(record()["waybillCancelledAtMs"], 6);
  // Any status after any other, values outside the list included.
  EXPECT_EQ(set({{"waybillStatus", "不认识"}}), testing::kNoError);
  EXPECT_EQ(record()["waybillStatus"], "不认识");
}

TEST_F(WaybillTest, ThePrintCountAddsTheDeltaAndStaysBetweenZeroAndTheLargestCount) {
  struct Case {
    const char* stored;
    Json delta;
    const char* want;
  };
  // A NULL count starts from 0, and the sum is held in range: 3 - 5 gives 0, and the largest
  // 64-bit value plus 1 stays where it is. Without a delta a NULL count stays NULL rather than
  // turning into 0.
  const Case cases[] = {
      {"NULL", 1, "1"},  {"3", -5, "0"},      {"9223372036854775807", 1, "9223372036854775807"},
      {"NULL", -1, "0"}, {"4", nullptr, "4"}, {"NULL", nullptr, "<null>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto id = "o" + std::to_string(n++);
    SCOPED_TRACE(id);
    order(id, {{"print_count", c.stored}});
    Json input = {{"recordId", id}};
    if (!c.delta.is_null()) input["printCountDelta"] = c.delta;
    EXPECT_EQ(set(input), testing::kNoError);
    EXPECT_EQ(scalar("SELECT print_count FROM data_center_records WHERE id=?1", id), c.want);
    const auto key = record(id)["printCount"];
    EXPECT_EQ(key.is_null() ? "<null>" : std::to_string(key.get<std::int64_t>()), c.want);
  }
}

TEST_F(WaybillTest, TheUpdateTimeGrowsEvenWhenTheClockStandsStillOrWentBack) {
  order("o1", {{"updated_at_ms", "1000"}});
  // The clock's time is taken only if it exceeds the stored one, otherwise the stored time plus 1:
  // 1000 against 1000 gives 1001, then -5 against 1001 gives 1002.
  EXPECT_EQ(set({}), testing::kNoError);
  EXPECT_EQ(scalar("SELECT updated_at_ms FROM data_center_records"), "1001");
  clock.set(-5);
  EXPECT_EQ(set({}), testing::kNoError);
  EXPECT_EQ(scalar("SELECT updated_at_ms FROM data_center_records"), "1002");
}

TEST_F(WaybillTest, AMissingOrDamagedOrderChangesNothing) {
  order("damaged", {{"record_json", "'{not json'"}});
  order("array", {{"record_json", "'[1,2]'"}});
  order("null", {{"record_json", "'null'"}});
  EXPECT_EQ(set({{"recordId", "nobody"}, {"waybillStatus", "acquiring"}}), "正式订单不存在");
  EXPECT_EQ(set({{"recordId", "damaged"}, {"waybillStatus", "acquiring"}}), "正式订单内容损坏");
  EXPECT_EQ(set({{"recordId", "array"}, {"waybillStatus", "acquiring"}}), "正式订单内容损坏");
  // 20 is the update time these orders start with. Together with the empty status it shows that no
  // refused write left a trace in a row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE waybill_status<>'' OR updated_at_ms<>20"), "0");
  EXPECT_EQ(scalar("SELECT record_json FROM data_center_records WHERE id='array'"), "[1,2]");

  // A record holding JSON null counts as empty, unlike the array, and afterwards contains just the
  // twelve mirrored keys.
  EXPECT_EQ(set({{"recordId", "null"}}), testing::kNoError);
  EXPECT_EQ(record("null").size(), 12u);
}

TEST_F(WaybillTest, TheStateDecoderRefusesValuesOfTheWrongKind) {
  for (const Json& bad :
       {Json{{"recordId", "o1"}, {"waybillStatus", 5}}, Json{{"recordId", "o1"}, {"printedAtMs", 1.5}},
        Json{{"recordId", "o1"}, {"printCountDelta", "1"}},
        Json{{"recordId", "o1"}, {"waybillCreatedAtMs", 18446744073709551615u}}, Json{{"waybillStatus", "x"}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(json::decode<WaybillStateInput>(bad), json::DecodeError);
  }
  // The array form in field order: the record, the provider, ... the created time.
  const auto in =
      json::decode<WaybillStateInput>(Json::array({"o1", "cainiao", nullptr, "printed", nullptr, nullptr, nullptr}));
  EXPECT_EQ(in.record_id, "o1");
  EXPECT_EQ(in.waybill_provider, "cainiao");
  EXPECT_EQ(in.waybill_status, "printed");
  // A time is an optional inside an optional: the outer one tells whether it was given, the inner
  // one whether it was null. The seventh element is null, so the created time is given as null;
  // the array ends there, so the cancelled time is absent.
  ASSERT_TRUE(in.waybill_created_at_ms.has_value());
  EXPECT_EQ(*in.waybill_created_at_ms, std::nullopt);
  EXPECT_FALSE(in.waybill_cancelled_at_ms.has_value());
}

TEST_F(WaybillTest, EventsAreAppendedForAnyOrderAndReadBackInTheOrderAppended) {
  // The ideographic space counts as blank too, so this record id is as good as missing.
  EXPECT_EQ(error_of([&] {
              append({{"recordId", " \u3000"}, {"eventType", "acquired"}});
            }),
            "履约事件缺少订单或事件类型");
  EXPECT_EQ(error_of([&] { append({{"recordId", "o1"}, {"eventType", ""}}); }), "履约事件缺少订单或事件类型");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waybill_events"), "0");

  const auto first = append({{"recordId", "nobody"}, {"eventType", "acquire_started"}, {"statusAfter", "acquiring"}});
  EXPECT_EQ(first, "wbe-00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(first.size(), 40u);
  append({{"recordId", "nobody"}, {"eventType", "acquired"}, {"metadata", "原样"}, {"templateUrl", " t "}});
  append({{"recordId", "nobody"}, {"eventType", "print_submitted"}, {"metadata", {{"printDataBytes", 12}}}});
  // Moving the clock back gives the event appended last the earliest time, so it is read first.
  // The three events at 1000 tie and keep the order in which they were appended.
  clock.set(999);
  append({{"recordId", "nobody"}, {"eventType", "earlier"}, {"metadata", nullptr}});
  // The metadata put in here is not valid JSON. Reading must still return the event, with an empty
  // object in its place.
  db().exec(
      "INSERT INTO waybill_events(id,record_id,event_type,created_at_ms,metadata_json) "
      "VALUES('wbe-x','nobody','damaged',2000,'{oops')");

  const auto read = events("nobody");
  std::vector<std::string> types;
  for (const auto& event : read) types.push_back(event["eventType"]);
  EXPECT_EQ(types, (std::vector<std::string>{"earlier", "acquire_started", "acquired", "print_submitted", "damaged"}));
  EXPECT_EQ(read[0]["metadata"], Json::object());
  EXPECT_EQ(read[1]["statusAfter"], "acquiring");
  EXPECT_EQ(read[1]["createdAtMs"], 1000);
  EXPECT_EQ(read[2]["metadata"], "原样");
  EXPECT_EQ(read[3]["metadata"], (Json{{"printDataBytes", 12}}));
  EXPECT_EQ(read[4]["metadata"], Json::object());
  // The template URL is stored as given, spaces included, but left out of what is read back.
  EXPECT_FALSE(read[2].contains("templateUrl"));
  EXPECT_EQ(scalar("SELECT template_url FROM waybill_events WHERE event_type='acquired'"), " t ");
  EXPECT_EQ(scalar("SELECT metadata_json FROM waybill_events WHERE event_type='earlier'"), "{}");
  EXPECT_EQ(events("someone else"), Json::array());
}

}  // namespace
}  // namespace parcelory::data_center
