/*
 * Checks how address records are written to the batch and export tables of a real database file
 * and read back as JSON. A record built by the decoder goes through insert_batch_record or
 * insert_export_item, then is read with query_export_items or straight from the columns by SQL, so
 * a writer's mistake can't be hidden by the reader. The tests share a fixture that first adds the
 * parent batch and events. The last tests damage stored columns or interrupt the query, to fix
 * which trouble gives a default, which drops a row and which fails the call.
 */
#include "storage/record_rows.h"

#include "common/command_error.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace parcelory::storage::record {
namespace {

using testing::error_of;
using testing::kNoError;

using json::Json;

// Members are destroyed in reverse order, so db closes its file before dir goes away; keep dir
// declared first.
struct Rows : ::testing::Test {
  testing::TempDir dir;
  Connection db = HistoryRepository(dir.path() / "history.db").connection();

  // Rows of the tests hang on these parents: b1 for batch records, e1 for export items. e2 stays
  // without items, for the empty result.
  Rows() {
    db.exec(R"sql(
INSERT INTO import_batches(id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode, source_text,
  parse_started_at_ms, parsed_at_ms, finished_at_ms, created_at_ms, updated_at_ms)
VALUES ('b1', 0, 0, 'system_paste', 'rule', '', 0, 0, 0, 0, 0);
INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)
VALUES ('e1', 0, 1, 'saved', 'xlsx', 'all', 0), ('e2', 0, 0, 'saved', 'xlsx', 'all', 0);
)sql");
  }

  // Gives the first column of the first row as text. The two bracketed words keep a missing row, a
  // NULL and an empty string apart in a failed comparison.
  std::string text(const std::string& sql) {
    SQLite::Statement query(db, sql);
    if (!query.executeStep()) return "(no row)";
    return query.getColumn(0).isNull() ? "(null)" : query.getColumn(0).getString();
  }
};

RecordSnapshot record_with_id(const std::string& id) { return decode_record(Json{{"id", id}}); }

// Every field set, with texts that would show a column mix-up.
RecordSnapshot full_record(const std::string& id) {
  Json value = Json::object();
  // Each text names its own key, such as "phone·值", so a value bound to the wrong column shows up
  // by name. Keys that need another type, or a batch that exists, are overwritten below.
  for (const char* key :
       {"batchId", "sourceText", "originalAddress", "recipientName", "phone", "province", "city", "district",
        "township", "provinceCode", "cityCode", "districtCode", "townshipCode", "regionStatus",
        "adminDivisionVersion", "detailAddress", "specName", "warehouseSkuId", "quantity", "remark", "customerId",
        "customerCode", "customerName", "senderId", "senderCustomerAlias", "senderName", "senderPhone",
        "senderProvince", "senderCity", "senderDistrict", "senderTownship", "senderDetailAddress", "senderAddress",
        "confidence", "recognitionSource", "sourceGroupId", "courierName", "trackingNumber"})
    value[key] = std::string(key) + "·值";
  value["id"] = id;
  value["batchId"] = "b1";
  value["inferredFields"] = {"city"};
  value["regionCandidates"] = Json::parse(R"([{"province":"浙江省"},null])");
  value["qualityIgnored"] = {"duplicate"};
  // Keys are given out of order here and in aiCalibration, so the expected metadata can show that
  // nested objects are sorted too.
  value["warehouseSpecSnapshot"] = Json::parse(R"({"specName":"红","skuCode":"A1"})");
  value["aiCalibration"] = Json::parse(R"({"reason":"修正","changedFields":["phone"]})");
  value["importedAtMs"] = 1700000000000LL;
  value["parsedAtMs"] = 1700000000001LL;
  value["importedTimezoneOffsetMinutes"] = -480;
  value["aiCalibratedAtMs"] = 5;
  value["printedAtMs"] = 6;
  value["quantityLocked"] = true;
  value["qualityStatus"] = "problem";
  value["qualityIssues"] = {"低置信度"};
  value["inputMethod"] = "system_paste";
  value["reviewSignature"] = "sig";
  return decode_record(value);
}

TEST_F(Rows, MetadataIsTheCompactObjectOfTheMetadataMembersInKeyOrder) {
  auto odd = record_with_id("r2");
  // Set on the struct, not through JSON, so the raw control character and the invalid bytes reach
  // the metadata writer as they are.
  odd.courier_name = "顺\"丰\\\n\x01";
  odd.tracking_number = "bad\xff\xfeutf8";
  // false and the empty string below are values, and must not be written as null like an unset
  // optional.
  odd.quantity_locked = false;
  odd.warehouse_sku_id = "";
  struct Case {
    const char* name;
    RecordSnapshot record;
    const char* metadata;
  };
  // In the last case the two invalid bytes FF and FE each become U+FFFD, the bytes EF BF BD. They
  // sit in an ordinary literal between raw ones because a raw literal would not interpret the
  // escapes.
  const Case cases[] = {
      {"without optional values", record_with_id("r1"),
       R"({"aiCalibratedAtMs":null,"aiCalibration":null,"courierName":"","printedAtMs":null,)"
       R"("quantityLocked":null,"recognitionSource":null,"sourceGroupId":null,"trackingNumber":"",)"
       R"("warehouseSkuId":null,"warehouseSpecSnapshot":null})"},
      {"with every value", full_record("r1"),
       R"({"aiCalibratedAtMs":5,"aiCalibration":{"changedFields":["phone"],"reason":"修正"},)"
       R"("courierName":"courierName·值","printedAtMs":6,"quantityLocked":true,)"
       R"("recognitionSource":"recognitionSource·值","sourceGroupId":"sourceGroupId·值",)"
       R"("trackingNumber":"trackingNumber·值","warehouseSkuId":"warehouseSkuId·值",)"
       R"("warehouseSpecSnapshot":{"skuCode":"A1","specName":"红"}})"},
      {"with texts to escape or replace", odd,
       R"({"aiCalibratedAtMs":null,"aiCalibration":null,"courierName":"顺\"丰\\\n\u0001","printedAtMs":null,)"
       R"("quantityLocked":false,"recognitionSource":null,"sourceGroupId":null,"trackingNumber":"bad)"
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       R"(utf8","warehouseSkuId":"","warehouseSpecSnapshot":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recognition_metadata(c.record), c.metadata);
  }
}

TEST_F(Rows, ExportItemReadsBackItsFiftyStoredFields) {
  const auto record = full_record("r1");
  insert_export_item(db, "e1", 0, record);
  const auto items = query_export_items(db, "e1");
  ASSERT_EQ(items.size(), 1u);

  auto expected = encode_record(record);
  // The record has 54 keys; without these four, 50 are left, and globalOrderId from the query
  // makes the 51 counted below.
  for (const char* dropped : {"qualityStatus", "qualityIssues", "inputMethod", "reviewSignature"}) expected.erase(dropped);
  // Empty because no export_business_items row matches this item.
  expected["globalOrderId"] = "";
  EXPECT_EQ(items[0], expected);
  EXPECT_EQ(items[0].size(), 51u);
  EXPECT_EQ(text("SELECT courier_name || '|' || tracking_number || '|' || quote(printed_at_ms) FROM export_items"),
            "||NULL")
      << "courier facts travel in the metadata only";
}

TEST_F(Rows, BatchRecordStoresTheBatchArgumentAndOneTimestamp) {
  auto record = full_record("r1");
  // The record's own batch differs from the argument, so reading b1 back proves that the argument
  // wins.
  record.batch_id = "other";
  insert_batch_record(db, "b1", 3, record, 42);
  EXPECT_EQ(text("SELECT batch_id || '|' || order_index || '|' || created_at_ms || '|' || updated_at_ms ||"
                 " '|' || recipient_name || '|' || sender_id || '|' || customer_name || '|' || region_candidates_json"
                 " FROM batch_records"),
            R"(b1|3|42|42|recipientName·值|senderId·值|customerName·值|[{"province":"浙江省"},null])");
  EXPECT_EQ(text("SELECT json_extract(recognition_metadata_json, '$.warehouseSpecSnapshot') FROM batch_records"),
            R"({"skuCode":"A1","specName":"红"})");
}

TEST_F(Rows, EmptyBatchAndSenderAreStoredAsNullAndReadAsEmpty) {
  insert_export_item(db, "e1", 0, record_with_id("r1"));
  // quote() turns NULL into the word NULL. A plain || with a NULL operand would make the whole
  // result NULL and hide which column was set.
  EXPECT_EQ(text("SELECT quote(batch_id) || quote(sender_id) FROM export_items"), "NULLNULL");
  const auto items = query_export_items(db, "e1");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["batchId"], "");
  EXPECT_EQ(items[0]["senderId"], "");
  EXPECT_EQ(items[0]["globalOrderId"], "");
}

TEST_F(Rows, WritersReportTheirOwnFailure) {
  insert_batch_record(db, "b1", 0, record_with_id("r1"), 1);
  insert_export_item(db, "e1", 0, record_with_id("first"));
  struct Case {
    std::function<void()> write;
    const char* error;
  };
  // The batch cases repeat id r1 at a free position, reuse position 0 with a new id, and name an
  // unknown batch; all three fail. An unknown event fails as well, but a second item at position 0
  // of e1 is accepted without an error.
  const Case cases[] = {
      {[&] { insert_batch_record(db, "b1", 1, record_with_id("r1"), 1); }, "无法保存批次地址快照"},
      {[&] { insert_batch_record(db, "b1", 0, record_with_id("r2"), 1); }, "无法保存批次地址快照"},
      {[&] { insert_batch_record(db, "missing", 0, record_with_id("r3"), 1); }, "无法保存批次地址快照"},
      {[&] { insert_export_item(db, "missing", 0, record_with_id("r4")); }, "无法保存导出地址快照"},
      {[&] { insert_export_item(db, "e1", 0, record_with_id("second")); }, kNoError},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.write), c.error);
  // The accepted second write changed nothing: the item stored first keeps the position.
  EXPECT_EQ(text("SELECT record_id FROM export_items WHERE export_event_id = 'e1'"), "first");
}

TEST_F(Rows, QueryReadsDamagedRowsByTheirRulesAndOrdersByPosition) {
  // Inserted as 2, 0, 1, 3, so insertion order can't pass for position order.
  for (int position : {2, 0, 1, 3}) insert_export_item(db, "e1", position, full_record("r" + std::to_string(position)));
  // Row 0 gets valid but empty metadata, row 1 text that is not JSON in two columns. In row 3,
  // x'35' stays a blob, since SQLite does not convert blobs for a text column. Row 2 is intact and
  // gains a business item, which supplies its global order id.
  db.exec(R"sql(
UPDATE export_items SET recognition_metadata_json = '{}' WHERE order_index = 0;
UPDATE export_items SET recognition_metadata_json = 'not json', inferred_fields_json = 'nope' WHERE order_index = 1;
UPDATE export_items SET recipient_name = x'35' WHERE order_index = 3;
INSERT INTO export_business_items(export_event_id, order_index, record_id, match_status, created_at_ms, global_order_id)
VALUES ('e1', 2, 'r2', 'matched', 0, '["t","w","r2"]');
)sql");
  const auto items = query_export_items(db, "e1");
  ASSERT_EQ(items.size(), 3u) << "the row with a blob for a text is left out";
  EXPECT_EQ(items[0]["id"], "r0");
  EXPECT_EQ(items[1]["id"], "r1");
  EXPECT_EQ(items[2]["id"], "r2");
  // Lost metadata reads as null even for courierName and trackingNumber, which are empty strings
  // in a record that never had them.
  for (const char* key : {"recognitionSource", "aiCalibration", "courierName", "trackingNumber", "printedAtMs"}) {
    EXPECT_TRUE(items[0][key].is_null()) << key;
    EXPECT_TRUE(items[1][key].is_null()) << key;
  }
  EXPECT_EQ(items[1]["inferredFields"], Json::array());
  // Damage in two JSON columns leaves the row's plain columns readable.
  EXPECT_EQ(items[1]["recipientName"], "recipientName·值");
  EXPECT_EQ(items[2]["globalOrderId"], R"(["t","w","r2"])");
  EXPECT_EQ(query_export_items(db, "e2"), std::vector<Json>{});
}

TEST_F(Rows, ARowWhoseStoredJsonNestsTooDeeplyIsLeftOutLikeAnyUnreadableRow) {
  // The brackets balance, so depth alone makes this text unreadable. Unlike the malformed text of
  // the test above, it costs the whole row instead of giving a default.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  for (int i = 0; i < 100000; ++i) deep += "]";
  const char* columns[] = {"region_candidates_json", "inferred_fields_json", "quality_ignored_json",
                           "recognition_metadata_json"};
  // Each row has a different column damaged, so every one of the four has to cause the omission by
  // itself.
  for (int position = 0; position < 4; ++position) {
    insert_export_item(db, "e1", position, full_record("r" + std::to_string(position)));
    // A column name can't be a bound parameter, so it is joined into the SQL from the fixed list;
    // the values are bound.
    SQLite::Statement update(db, std::string("UPDATE export_items SET ") + columns[position] +
                                     " = ?1 WHERE order_index = ?2");
    update.bind(1, deep);
    update.bind(2, position);
    update.exec();
  }
  // An intact row after the four bad ones shows that reading goes on past them.
  insert_export_item(db, "e1", 4, full_record("r4"));
  const auto items = query_export_items(db, "e1");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], "r4");
}

// A nonzero result from a progress handler makes SQLite interrupt the running statement.
int interrupt_always(void*) { return 1; }

TEST_F(Rows, QueryThatFailsWhileSteppingIsAnErrorNotAShortList) {
  insert_export_item(db, "e1", 0, record_with_id("r1"));
  // Set after the insert, which it would interrupt as well. The period of 1 asks for a call at
  // every virtual machine instruction, so even this tiny query is hit.
  sqlite3_progress_handler(db.getHandle(), 1, interrupt_always, nullptr);
  EXPECT_EQ(error_of([&] { query_export_items(db, "e1"); }), "无法读取导出地址");
  // Takes the handler off again, or later statements on this connection would be interrupted too.
  sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace parcelory::storage::record
