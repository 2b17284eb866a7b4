/*
 * Fixes the JSON form of a record in both directions: which input is decoded, the exact text of a
 * refusal, and the keys, order and values that are written. Records are read from a parsed value
 * or straight from text, and written as a sorted value or as text in field order; several tests
 * run two of these paths on one input and demand the same outcome. Source texts may also be given
 * as indexes into a shared list, which are resolved before or during writing. Refusals are
 * compared as strings through one helper.
 */
#include "storage/record.h"

#include <gtest/gtest.h>

namespace parcelory::storage::record {
namespace {

using json::Json;

// Runs the action and turns its outcome into a string, so success and refusal compare alike. Only
// DecodeError is caught; another exception escapes and fails the test.
std::string refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const json::DecodeError& e) {
    return e.what();
  }
  return "(accepted)";
}

// The 54 keys in their field order, written out independently of the implementation.
const std::vector<std::string> kKeysInOrder = {
    "id", "batchId", "sourceText", "originalAddress", "recipientName", "phone", "province", "city", "district",
    "township", "provinceCode", "cityCode", "districtCode", "townshipCode", "regionStatus", "inferredFields",
    "regionCandidates", "adminDivisionVersion", "detailAddress", "specName", "warehouseSkuId",
    "warehouseSpecSnapshot", "qualityStatus", "qualityIssues", "quantity", "remark", "customerId", "customerCode",
    "customerName", "senderId", "senderCustomerAlias", "senderName", "senderPhone", "senderProvince", "senderCity",
    "senderDistrict", "senderTownship", "senderDetailAddress", "senderAddress", "confidence", "importedAtMs",
    "parsedAtMs", "importedTimezoneOffsetMinutes", "inputMethod", "qualityIgnored", "reviewSignature",
    "recognitionSource", "aiCalibratedAtMs", "aiCalibration", "sourceGroupId", "quantityLocked", "courierName",
    "trackingNumber", "printedAtMs",
};

// Keys are case sensitive, so "ID" counts as unknown and id as missing. A null is refused for a
// plain field, and 1.0 is refused for an integer although its value is whole. 2147483648 is one
// more than a 32-bit signed integer can hold.
TEST(RecordDecoding, RefusesWithTheReadersTexts) {
  struct Case {
    std::string input;
    std::string error;
  };
  // One element more than the record has fields. The sixteenth field, inferredFields, needs a
  // list, so reading "x" there would give a type error; the length error expected below shows that
  // the count is checked first.
  Json fifty_five = Json::array();
  for (int i = 0; i < 55; ++i) fifty_five.push_back("x");
  const Case cases[] = {
      {"{}", "missing field `id`"},
      {R"({"ID":"r1"})", "missing field `id`"},
      {R"({"id":"r1","quantity":2})", "invalid type: integer `2`, expected a string"},
      {R"({"id":"r1","remark":null})", "invalid type: null, expected a string"},
      {R"({"id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"r1","importedAtMs":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"r1","importedAtMs":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"id":"r1","importedAtMs":"12"})", R"(invalid type: string "12", expected i64)"},
      {R"({"id":"r1","parsedAtMs":null})", "invalid type: null, expected i64"},
      {R"({"id":"r1","importedTimezoneOffsetMinutes":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"r1","printedAtMs":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"id":"r1","quantityLocked":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"id":"r1","inferredFields":["city",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"r1","qualityIssues":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"r1","regionCandidates":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"r1","warehouseSkuId":5})", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct RecordSnapshot with 54 elements"},
      {fifty_five.dump(), "invalid length 55, expected fewer elements in array"},
      {R"(["r1","b1",3])", "invalid type: integer `3`, expected a string"},
      {R"("r1")", R"(invalid type: string "r1", expected struct RecordSnapshot)"},
      {"null", "invalid type: null, expected struct RecordSnapshot"},
      {"12", "invalid type: integer `12`, expected struct RecordSnapshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(refusal([&] { decode_record(Json::parse(c.input)); }), c.error);
  }
}

// append_record_text writes from the parsed value, and decoding followed by encoding is the
// reference. No expected text is written out here: a change to both paths alike has to be caught
// by the other tests.
TEST(RecordEncoding, TextFromAValueIsTheTextOfTheDecodedRecordWithItsRefusals) {
  // Some refused inputs have two faults, such as a bad quantityLocked with a bad batchId, or a bad
  // batchId with no id. Both paths must then choose the same one to report.
  const char* const cases[] = {
      R"({"id":"r1"})",
      R"({"id":"r1","unknown":{"x":[1,2]},"quantity":"3","remark":"备注\n\"引号\""})",
      R"({"id":"r1","batchId":"b","inferredFields":["city","district"],"regionCandidates":[{"a":1},2,"x",null],
          "warehouseSkuId":null,"warehouseSpecSnapshot":{"z":1,"a":[true,1.50,1e2]},"qualityIssues":[],
          "importedAtMs":-5,"parsedAtMs":18446744073709551615,"importedTimezoneOffsetMinutes":-480,
          "recognitionSource":"ai","aiCalibratedAtMs":9007199254740993,"aiCalibration":null,
          "quantityLocked":true,"printedAtMs":null,"sourceGroupId":"g"})",
      R"({"id":"r1","parsedAtMs":9223372036854775807,"aiCalibration":"text","quantityLocked":false})",
      R"(["r1","b1","source"])",
      // Refused, with the decoding's own text.
      R"({})",
      R"({"id":"r1","quantity":2})",
      R"({"id":"r1","remark":null})",
      R"({"id":"r1","importedAtMs":1.0})",
      R"({"id":"r1","importedTimezoneOffsetMinutes":2147483648})",
      R"({"id":"r1","inferredFields":["city",1]})",
      R"({"id":"r1","regionCandidates":{}})",
      R"({"id":"r1","quantityLocked":"yes","batchId":3})",
      R"({"batchId":3})",
      R"("r1")",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    const auto value = Json::parse(input);
    // Stays empty when the reference refuses, which is why the texts are compared only after an
    // acceptance.
    std::string want;
    const auto want_refusal = refusal([&] { want = encode_record_text(decode_record(value)); });
    // The bracket stands for output already written: the function has to append to it, not replace
    // it.
    std::string got = "[";
    EXPECT_EQ(refusal([&] { append_record_text(value, got); }), want_refusal);
    if (want_refusal == "(accepted)") EXPECT_EQ(got, "[" + want);
  }
}

// Repeats can be seen only while reading text, because a parsed object holds each key once.
// Unknown keys and keys inside a raw value may repeat.
TEST(RecordDecoding, TextRefusesRepeatedRecordKeysOnly) {
  struct Case {
    std::string input;
    std::string error;
  };
  // As text, the surplus element is reported as trailing characters; the same list as a parsed
  // value gives the length error instead.
  Json fifty_five = Json::array();
  for (int i = 0; i < 55; ++i) fifty_five.push_back("x");
  const Case cases[] = {
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":"a","remark":"x","remark":"y"})", "duplicate field `remark`"},
      {R"({"id":"a","extra":1,"extra":2})", "(accepted)"},
      {R"({"id":"a","aiCalibration":{"k":1,"k":2}})", "(accepted)"},
      {fifty_five.dump(), "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(refusal([&] { decode_record_text(c.input); }), c.error);
  }
  // For text that breaks off, only the refusal counts, not its wording.
  EXPECT_NE(refusal([&] { decode_record_text("{\"id\":"); }), "(accepted)");
}

// Raw fields are kept as given and copied with the record; text nested too deeply for that, or a
// number no double can hold, is refused while the text is read.
TEST(RecordDecoding, TextRefusesDeepRawValuesAndNumbersBeyondADouble) {
  // Opens and closes equally often around a 1, so the text is well formed and depth is the only
  // reason to refuse it.
  const auto deep = [](const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    text += "1";
    for (int i = 0; i < 100000; ++i) text += close;
    return text;
  };
  const std::string deep_object = deep("{\"k\":", "}"), deep_array = deep("[", "]");
  const std::string too_deep = "recursion limit exceeded: more than 512 nested levels";
  struct Case {
    std::string input;
    std::string error;  // "*" for any decode error
  };
  // The depth limit holds for raw fields, for a key that is otherwise ignored and for an element
  // of the list form. 1e400 is beyond the largest double, about 1.8e308, both in an integer field
  // and inside a raw value.
  const Case cases[] = {
      {R"({"id":"r1","aiCalibration":)" + deep_object + "}", too_deep},
      {R"({"id":"r1","warehouseSpecSnapshot":)" + deep_array + "}", too_deep},
      {R"({"id":"r1","regionCandidates":[)" + deep_object + "]}", too_deep},
      {R"({"id":"r1","ignoredKey":)" + deep_array + "}", too_deep},
      {R"(["r1",)" + deep_array + "]", too_deep},
      {R"({"id":"r1","importedAtMs":1e400})", "*"},
      {R"({"id":"r1","aiCalibration":{"score":-1e400}})", "*"},
  };
  for (const auto& c : cases) {
    // The deep inputs run to hundreds of thousands of characters, so the trace shows just the
    // start, which names the field.
    SCOPED_TRACE(c.input.substr(0, 60));
    const auto error = refusal([&] { decode_record_text(c.input); });
    if (c.error == "*") {
      EXPECT_NE(error, "(accepted)");
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

// A missing quantity becomes "1", but a given "" stays "". In the same way warehouseSkuId keeps
// null and "" apart, so later code can tell unset from empty.
TEST(RecordDecoding, KeepsValuesAsGivenAndDefaultsOnlyMissingKeys) {
  struct Case {
    std::string input;
    std::string key;
    Json encoded;
  };
  const Case cases[] = {
      {R"({"id":"r1"})", "quantity", "1"},
      {R"({"id":"r1","quantity":"2"})", "quantity", "2"},
      {R"({"id":"r1","quantity":""})", "quantity", ""},
      {R"({"id":"r1","warehouseSkuId":null})", "warehouseSkuId", nullptr},
      {R"({"id":"r1","warehouseSkuId":""})", "warehouseSkuId", ""},
      {R"({"id":"r1","quantityLocked":false})", "quantityLocked", false},
      {R"({"id":"r1","importedAtMs":-5})", "importedAtMs", -5},
      {R"({"id":"r1","importedTimezoneOffsetMinutes":-480})", "importedTimezoneOffsetMinutes", -480},
      {R"({"id":"r1","regionCandidates":[1,"x",{"a":null}]})", "regionCandidates", Json::parse(R"([1,"x",{"a":null}])")},
      {R"({"id":"r1","aiCalibration":{"before":{"phone":""},"changedFields":["phone"]}})", "aiCalibration",
       Json::parse(R"({"before":{"phone":""},"changedFields":["phone"]})")},
      {R"({"id":"r1","aiCalibration":null})", "aiCalibration", nullptr},
      {R"({"id":"r1","warehouseSpecSnapshot":[1,2]})", "warehouseSpecSnapshot", Json::parse("[1,2]")},
      {R"(["r1","b1"])", "batchId", "b1"},
      {R"(["r1"])", "quantity", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // at() throws on an absent key, so a field left out of the encoding can't pass for null.
    EXPECT_EQ(encode_record(decode_record(Json::parse(c.input))).at(c.key), c.encoded);
  }
  // A list that ends early takes the same defaults as an object with missing keys: one element
  // fills id, and the other 53 fields are defaulted.
  EXPECT_EQ(decode_record(Json::parse(R"(["r1"])")), decode_record(Json::parse(R"({"id":"r1"})")));
}

TEST(RecordDecoding, AListIsRefusedWholeByItsFirstBadRecord) {
  // The third and fourth records are both bad, for different reasons. The expected text belongs to
  // the third, so decoding stops there, and the two good ones before it are not returned.
  const auto list = Json::parse(R"([{"id":"a"},{"id":"b"},{"remark":"no id"},{"id":7}])");
  EXPECT_EQ(refusal([&] { json::decode<std::vector<RecordSnapshot>>(list); }), "missing field `id`");
}

TEST(RecordSourceTexts, IndexesResolveToTheirTextsAndBadOnesAreRefused) {
  const std::vector<std::string> texts = {"第一段原文", "第二段原文"};
  // The indexes run against the record order, 1 then 0, so taking the texts in turn would give
  // wrong results. A record with its own text, or in list form, passes through unchanged.
  const auto decoded = decode_records(Json::parse(R"([
    {"id":"r1","sourceTextIndex":1},
    {"id":"r2","sourceTextIndex":0,"phone":"13800000000"},
    {"id":"r3","sourceText":"自带原文"},
    ["r4","b1","按位置的原文"]
  ])"),
                                      texts);
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_EQ(decoded[0].source_text, "第二段原文");
  EXPECT_EQ(decoded[1].source_text, "第一段原文");
  EXPECT_EQ(decoded[1].phone, "13800000000");
  EXPECT_EQ(decoded[2].source_text, "自带原文");
  EXPECT_EQ(decoded[3].source_text, "按位置的原文");
  // The same record as when the text came inside it.
  auto plain = decode_record(Json::parse(R"({"id":"r1","sourceText":"第二段原文"})"));
  // Comparing the whole record shows that the index changes nothing but the source text.
  EXPECT_EQ(decoded[0], plain);
  std::string from_index;
  Json resolved;
  // Resolving first and then writing must give the text of the record that carried its source text
  // itself.
  append_record_text(with_source_text(Json::parse(R"({"id":"r1","sourceTextIndex":1})"), texts, resolved), from_index);
  EXPECT_EQ(from_index, encode_record_text(plain));

  struct Case {
    std::string record;
    std::vector<std::string> texts;
    std::string error;
  };
  // With two texts the valid indexes are 0 and 1, so 2 and -1 are just outside. A number written
  // as 1.0 is no index, and giving both the text and an index is refused even when the index is
  // valid.
  const Case cases[] = {
      {R"({"id":"r1","sourceTextIndex":2})", texts, "`sourceTextIndex` 2 names none of the 2 source texts"},
      {R"({"id":"r1","sourceTextIndex":-1})", texts, "`sourceTextIndex` -1 names none of the 2 source texts"},
      {R"({"id":"r1","sourceTextIndex":0})", {}, "`sourceTextIndex` 0 names none of the 0 source texts"},
      {R"({"id":"r1","sourceTextIndex":1.0})", texts,
       "invalid type: floating point `1.0`, expected an index of `sourceTexts`"},
      {R"({"id":"r1","sourceTextIndex":"1"})", texts, R"(invalid type: string "1", expected an index of `sourceTexts`)"},
      {R"({"id":"r1","sourceTextIndex":0,"sourceText":"两个都给"})", texts,
       "a record carries both `sourceText` and `sourceTextIndex`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // A good record comes first, so the refusal has to come from the second. With no texts at all
    // the first is refused already, since index 0 names nothing, and the message is the same.
    const auto records = Json::array({Json::parse(R"({"id":"ok","sourceTextIndex":0})"), Json::parse(c.record)});
    EXPECT_EQ(refusal([&] { decode_records(records, c.texts); }), c.error);
    // The same refusal is required of the function that writes a single record without resolving
    // it beforehand.
    EXPECT_EQ(refusal([&] {
                std::string text;
                append_record_text(Json::parse(c.record), c.texts, text);
              }),
              c.error);
  }

  // Written in one pass, the text is that of the record with its source text put in place, and
  // the record's own refusals come after those of its index, as when it is resolved first.
  const std::string given[] = {
      R"({"id":"r1","sourceTextIndex":1})",
      R"({"phone":"13800000000","sourceTextIndex":0,"zzz":1,"id":"r2","specName":"红色 L"})",
      R"({"id":"r3","sourceText":"自带原文"})",
      R"({"id":"r4"})",
      R"(["r5","b1","按位置的原文"])",
      R"({"id":"r6","sourceTextIndex":0,"phone":5})",
      R"({"sourceTextIndex":9,"phone":5})",
      R"({"sourceTextIndex":0})",
  };
  // For example, index 9 with phone 5 must report the index, while index 0 with phone 5 gets past
  // the index and reports the phone. With index 0 alone, the missing id is reported.
  for (const auto& record : given) {
    SCOPED_TRACE(record);
    std::string resolved_first;
    const auto resolved_refusal = refusal([&] {
      Json resolved;
      append_record_text(with_source_text(Json::parse(record), texts, resolved), resolved_first);
    });
    std::string one_pass;
    // Compared for accepted records too, so neither way may refuse what the other takes.
    EXPECT_EQ(refusal([&] { append_record_text(Json::parse(record), texts, one_pass); }), resolved_refusal);
    if (resolved_refusal == "(accepted)") {
      EXPECT_EQ(one_pass, resolved_first);
    }
  }
}

TEST(RecordEncoding, TextHasAllKeysInFieldOrderAndValueSortsThem) {
  // The two extra keys are unknown to the record and have to vanish from the output.
  const auto record = decode_record(Json::parse(R"({"id":"r1","selected":true,"waybillStatus":"printed"})"));
  const auto text = encode_record_text(record);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(R"({"id":"r1","batchId":"","sourceText":"")", 0), 0u) << text;

  // OrderedJson keeps the keys as they stand in the text; Json would sort them and hide a wrong
  // order.
  const auto ordered = json::OrderedJson::parse(text);
  std::vector<std::string> keys;
  int nulls = 0;
  for (const auto& [key, value] : ordered.items()) {
    keys.push_back(key);
    // The bool adds 1 for a null and 0 otherwise.
    nulls += value.is_null();
  }
  EXPECT_EQ(keys, kKeysInOrder);
  // The unset optionals: warehouseSkuId, warehouseSpecSnapshot, recognitionSource,
  // aiCalibratedAtMs, aiCalibration, sourceGroupId, quantityLocked and printedAtMs. Other missing
  // fields have defaults that are not null.
  EXPECT_EQ(nulls, 8);
  EXPECT_EQ(text.find("selected"), std::string::npos);
  EXPECT_EQ(text.find("waybillStatus"), std::string::npos);

  const auto value_text = encode_record(record).dump();
  // Sorted by name, so adminDivisionVersion comes before id, which leads the text form.
  EXPECT_EQ(value_text.rfind(R"({"adminDivisionVersion":"","aiCalibratedAtMs":null,"aiCalibration":null,)", 0), 0u);
}

TEST(RecordEncoding, RoundTripsEveryFieldAndWritesUtf8Unescaped) {
  Json full = Json::object();
  // Each field gets a text with its own number, so two swapped fields can't compare equal. Fields
  // that are not text are replaced below.
  for (std::size_t i = 0; i < kKeysInOrder.size(); ++i) full[kKeysInOrder[i]] = "值" + std::to_string(i);
  for (const char* list : {"inferredFields", "qualityIssues", "qualityIgnored"}) full[list] = {"甲", "乙"};
  full["regionCandidates"] = Json::parse(R"([{"province":"浙江省","appliedFields":["city"]},3])");
  full["warehouseSpecSnapshot"] = Json::parse(R"({"skuCode":"A-1","specName":"红色 L"})");
  full["aiCalibration"] = Json::parse(R"({"after":{"phone":"138"},"calibratedAtMs":5,"confidence":"0.9"})");
  full["importedAtMs"] = -1;
  // This is 2^53 + 1, which a double can't represent; a detour through floating point would change
  // it.
  full["parsedAtMs"] = 9007199254740993LL;
  // The lowest 32-bit signed value, the other end of the range whose upper limit is tested above.
  full["importedTimezoneOffsetMinutes"] = -2147483648LL;
  full["aiCalibratedAtMs"] = 7;
  full["printedAtMs"] = 8;
  full["quantityLocked"] = true;

  const auto record = decode_record(full);
  const auto text = encode_record_text(record);
  EXPECT_NE(text.find("浙江省"), std::string::npos) << "non-ASCII stays UTF-8";
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  EXPECT_EQ(decode_record_text(text), record);
  EXPECT_EQ(decode_record(encode_record(record)), record);
  // Compares with the input itself. The two checks before it compare records only, so a field
  // dropped by the first decoding would be absent on both sides and go unnoticed.
  EXPECT_EQ(encode_record(record), full);
}

}  // namespace
}  // namespace parcelory::storage::record
