/*
 * Pins down how JSON is read strictly and written back: which values each type accepts, the exact
 * wording of refusals, limits on nesting and on quoted text, and string output that matches the
 * library's own dump. Decoding takes an already parsed value and reports a mismatch by throwing
 * DecodeError; parsing text reports its faults the same way, except for parse_or_discarded, which
 * returns a discarded value for malformed text. The tests compare whole messages, so a change of
 * wording breaks them.
 */
#include "common/json.h"

#include "common/borrowed_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace parcelory::json {
namespace {

// Returns the message of the refusal, or a marker when decoding succeeds, so that both outcomes
// can be compared as text. Other exceptions are not caught and fail the test.
template <class T>
std::string decode_error(const char* text) {
  try {
    decode<T>(Json::parse(text));
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "(decoded)";
}

struct Case {
  const char* input;
  std::string want;
};

// The form of the number decides, not its value: 1.0 is refused although it is whole. A wrong kind
// gives "invalid type", while an integer outside the range gives "invalid value", as with
// 9223372036854775808, one more than an i64 can hold.
TEST(StrictDecoding, IntegersRefuseFloatsStringsAndOutOfRangeValues) {
  const Case i64_cases[] = {
      {"1.5", "invalid type: floating point `1.5`, expected i64"},
      {"1.0", "invalid type: floating point `1.0`, expected i64"},
      {"-0.0", "invalid type: floating point `-0.0`, expected i64"},
      {"\"7\"", "invalid type: string \"7\", expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"null", "invalid type: null, expected i64"},
      {"[]", "invalid type: sequence, expected i64"},
      {"{}", "invalid type: map, expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : i64_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decode_error<std::int64_t>(c.input), c.want);
  }
  EXPECT_EQ(decode_error<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(decode_error<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(decode_error<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32");
  // An exponent makes the number a floating point, so 1e3 is refused and shown as 1000.0.
  EXPECT_EQ(decode_error<std::uint64_t>("1e3"), "invalid type: floating point `1000.0`, expected u64");
}

TEST(StrictDecoding, IntegersAcceptTheirWholeRange) {
  EXPECT_EQ(decode<std::int32_t>(Json::parse("2147483647")), 2147483647);
  EXPECT_EQ(decode<std::int32_t>(Json::parse("-2147483648")), -2147483648LL);
  EXPECT_EQ(decode<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(decode<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(decode<std::uint8_t>(Json::parse("255")), 255);
}

TEST(StrictDecoding, ByteArraysAcceptOnlyZeroTo255) {
  EXPECT_EQ(decode<std::vector<std::uint8_t>>(Json::parse("[0, 128, 255]")), (std::vector<std::uint8_t>{0, 128, 255}));
  // Each element is decoded as a u8 of its own, so the message names the offending element and not
  // the array.
  EXPECT_EQ(decode_error<std::vector<std::uint8_t>>("[1, 256]"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(decode_error<std::vector<std::uint8_t>>("[-1]"), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(decode_error<std::vector<std::uint8_t>>("[1.0]"), "invalid type: floating point `1.0`, expected u8");
  EXPECT_EQ(decode_error<std::vector<std::uint8_t>>("\"abc\""), "invalid type: string \"abc\", expected a sequence");
}

TEST(StrictDecoding, BorrowedBytesReadABinaryInPlaceAndASequenceIntoTheirOwnStorage) {
  const Json binary = Json::binary({80, 75, 3, 4});
  const auto borrowed = decode<parcelory::json::BorrowedBytes>(binary);
  EXPECT_EQ(borrowed.text(), std::string_view("PK\x03\x04", 4));
  // Equal addresses prove that nothing was copied, so the Json value must outlive the borrowed
  // view.
  EXPECT_EQ(static_cast<const void*>(borrowed.text().data()), static_cast<const void*>(binary.get_binary().data()));

  // The parsed value is a temporary that is gone after this statement, so the text read on the
  // next line must come from storage that the result owns.
  const auto owned = decode<parcelory::json::BorrowedBytes>(Json::parse("[80, 75, 0]"));
  EXPECT_EQ(owned.text(), std::string_view("PK\0", 3));
  EXPECT_EQ(decode_error<parcelory::json::BorrowedBytes>("[1, 256]"), "invalid value: integer `256`, expected u8");
}

TEST(StrictDecoding, TextsBooleansAndOptionalsNameWhatTheyFound) {
  EXPECT_EQ(decode_error<bool>("\"yes\""), "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(decode_error<bool>("1"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(decode_error<std::string>("12"), "invalid type: integer `12`, expected a string");
  EXPECT_EQ(decode_error<std::string>("false"), "invalid type: boolean `false`, expected a string");
  // An optional accepts null as absent, and otherwise reports what its inner type expected.
  EXPECT_EQ(decode_error<std::optional<std::string>>("[1]"), "invalid type: sequence, expected a string");
  EXPECT_EQ(decode<std::optional<std::string>>(Json::parse("null")), std::nullopt);
  EXPECT_EQ(decode<std::string>(Json::parse("\"收件人　张三\"")), "收件人　张三");
  // Quotes and control characters are escaped inside the found value, Chinese text is kept.
  EXPECT_EQ(describe_found(Json("a\"b\n张")), "string \"a\\\"b\\n张\"");
  // The strictness runs one way: an integer is accepted where a double is wanted.
  EXPECT_EQ(decode<double>(Json::parse("3")), 3.0);
}

TEST(StrictParsing, RefusesRepeatedKeysOnlyWhenAsked) {
  // By default a repeated key is no error and the last value wins.
  EXPECT_EQ(parse(R"({"id":1,"id":2})")["id"], 2);
  try {
    // The keys are tracked per object: the id inside a and the one nested in x do not clash with
    // the id of b. The second id directly in b does, even though a nested object was opened and
    // closed between the two.
    parse(R"({"a":{"id":1},"b":{"id":1,"x":[{"id":1}],"id":2}})", DuplicateKeys::Reject);
    FAIL() << "duplicate accepted";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `id`");
  }
  // The same key in sibling objects is not a repetition.
  EXPECT_NO_THROW(parse(R"([{"id":1},{"id":2}])", DuplicateKeys::Reject));
  // Rejecting duplicates does not change how malformed text is reported.
  EXPECT_THROW(parse("{\"a\":", DuplicateKeys::Reject), DecodeError);
}

}  // namespace
}  // namespace parcelory::json

namespace parcelory::json {
namespace {

TEST(FloatText, IsPlainDecimalWithAPointAfterWholeNumbers) {
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"}, {-0.0, "-0.0"}, {1.5, "1.5"}, {1000.0, "1000.0"}, {0.1, "0.1"},
      {1.5e-7, "0.00000015"}, {1e21, "1000000000000000000000.0"}, {123.456, "123.456"}, {-2.5, "-2.5"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(format_float(value), want);
  }
}

struct Pair {
  std::string name;
  std::int64_t count;
};

// The names given to StrictObject are the complete set of allowed keys, so a field added to the
// struct must be added to this list as well as read below.
Pair decode_pair(const Json& value) {
  const StrictObject object(value, "Pair", {"name", "count"});
  return {object.required<std::string>("name"), object.required<std::int64_t>("count")};
}

// The order of the keys does not matter. An unknown key is refused even when its value is null,
// and an array is refused even when its values would fit the fields in order.
TEST(StrictObject, RequiresEveryFieldAndRefusesOtherKeys) {
  const Case cases[] = {
      {R"({"name":"a","count":2})", "(decoded)"},
      {R"({"count":2,"name":"a"})", "(decoded)"},
      {R"({"name":"a"})", "missing field `count`"},
      {R"({"name":"a","count":2,"extra":null})", "unknown field `extra`, expected `name` or `count`"},
      {R"({"name":"a","count":"2"})", "invalid type: string \"2\", expected i64"},
      {R"(["a",2])", "invalid type: sequence, expected struct Pair"},
      {"null", "invalid type: null, expected struct Pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string got = "(decoded)";
    try {
      decode_pair(Json::parse(c.input));
    } catch (const DecodeError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want);
  }
  try {
    // Constructing the object is enough to refuse an unknown key; no field has to be read. Two
    // allowed names are joined by "or", three are listed after "one of".
    StrictObject(Json::parse(R"({"x":1})"), "Three", {"a", "b", "c"});
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "unknown field `x`, expected one of `a`, `b`, `c`");
  }
}

// Text of `depth` nested arrays or objects around a number.
std::string nested(int depth, bool objects) {
  // A depth of 2 gives [[1]] or {"k":{"k":1}}; the number inside does not count as a level.
  std::string text;
  for (int i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(StrictParsing, RefusesNestingBeyondTheLimitBeforeAnythingRecursesOverIt) {
  const std::string refused = "recursion limit exceeded: more than 512 nested levels";
  for (const bool objects : {false, true}) {
    for (const auto duplicates : {DuplicateKeys::Allow, DuplicateKeys::Reject}) {
      SCOPED_TRACE(objects ? "objects" : "arrays");
      const auto deepest = parse(nested(kMaxDepth, objects), duplicates);
      // The deepest accepted value must also survive being written and read again.
      EXPECT_EQ(Json::parse(deepest.dump()), deepest);
      // One depth is just past the limit; the other is far beyond it, where recursing once per
      // level could exhaust the stack.
      for (const int depth : {kMaxDepth + 1, 100000}) {
        try {
          parse(nested(depth, objects), duplicates);
          ADD_FAILURE() << depth << " levels were accepted";
        } catch (const DecodeError& e) {
          EXPECT_EQ(e.what(), refused);
        }
      }
    }
    EXPECT_FALSE(parse_or_discarded(nested(kMaxDepth, objects)).is_discarded());
    // Excessive nesting throws here as well, so a caller of parse_or_discarded must handle
    // DecodeError besides checking for a discarded value.
    EXPECT_THROW(parse_or_discarded(nested(100000, objects)), DecodeError);
  }
  EXPECT_TRUE(parse_or_discarded("[1,").is_discarded());
}

TEST(StrictParsing, NumbersBeyondTheRangeOfADoubleAreDecodeErrors) {
  // These texts are valid JSON grammar, but no finite double can hold them. The fault is found
  // while parsing, also inside an array or object, before any field is decoded.
  for (const char* text : {"1e400", "-1e400", "[0, 1e400]", R"({"teamId":1E+999})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse(text), DecodeError);
    EXPECT_THROW(parse(text, DuplicateKeys::Reject), DecodeError);
    EXPECT_TRUE(parse_or_discarded(text).is_discarded());
  }
  EXPECT_EQ(parse("1e308").get<double>(), 1e308);
}

// A value of 64 characters is shown whole; the 65th is replaced by an ellipsis.
TEST(StrictDecoding, MismatchTextsShowOnlyTheFirstCharactersOfALongValue) {
  const std::string a64(64, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"\"\"", "invalid type: string \"\", expected a boolean"},
      {"\"" + a64 + "\"", "invalid type: string \"" + a64 + "\", expected a boolean"},
      {"\"" + a64 + "b\"", "invalid type: string \"" + a64 + "…\", expected a boolean"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(decode_error<bool>(input.c_str()), want);

  // Characters, not bytes: a multi-byte character is never cut.
  std::string chinese;
  // This character takes three bytes in UTF-8, so the 64 that are kept make 192 bytes. A cut by
  // bytes would give a different text.
  for (int i = 0; i < 100; ++i) chinese += "寄";
  std::string first_64;
  for (int i = 0; i < 64; ++i) first_64 += "寄";
  EXPECT_EQ(decode_error<bool>(("\"" + chinese + "\"").c_str()),
            "invalid type: string \"" + first_64 + "…\", expected a boolean");

  // The messages must stay short however large the input is, and the same cut applies to unknown
  // and repeated keys, which also come from the input.
  const std::string huge(10 * 1024 * 1024, 'x');
  const auto text = decode_error<bool>(("\"" + huge + "\"").c_str());
  EXPECT_LT(text.size(), 200u) << text.substr(0, 200);
  try {
    // The inner braces form a pair that starts with a string, which the library turns into an
    // object with one key.
    StrictObject(Json{{huge, 1}}, "Probe", {"a"});
    ADD_FAILURE() << "the unknown key was accepted";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.what(), "unknown field `" + std::string(64, 'x') + "…`, expected `a`");
  }
  try {
    parse("{\"" + huge + "\":1,\"" + huge + "\":2}", DuplicateKeys::Reject);
    ADD_FAILURE() << "the repeated key was accepted";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.what(), "duplicate field `" + std::string(64, 'x') + "…`");
  }
}

}  // namespace
}  // namespace parcelory::json

namespace parcelory::json {
namespace {

// The library's dump is the reference. With its replace handler, bytes that are not valid UTF-8
// become the replacement character instead of throwing, and append_string must do the same.
TEST(StringWriting, WritesWhatTheCompactDumpWrites) {
  const std::string cases[] = {
      "",
      "plain ASCII with / and ~ and \x7f",
      "quote \" and backslash \\",
      std::string("controls \b\f\n\r\t \x01 \x1f and a NUL \0 inside", 36),
      "张三 浙江省杭州市 全角　空格",
      "four bytes: \xF0\x9F\x93\xA6 at U+10FFFF \xF4\x8F\xBF\xBF",
      "a lone continuation \x80 byte",
      "overlong \xC0\xAF slash",
      "a surrogate \xED\xA0\x80 half",
      "beyond U+10FFFF \xF4\x90\x80\x80",
      "cut short \xE4\xB8",
      "\xE4\xB8",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
    for (const bool ascii : {false, true}) {
      // The prefix shows that the text is appended and that what was already in the buffer stays.
      std::string out = "prefix";
      append_string(text, out, ascii ? NonAscii::Escaped : NonAscii::Kept);
      EXPECT_EQ(out, "prefix" + Json(text).dump(-1, ' ', ascii, Json::error_handler_t::replace));
    }
  }
}

// Plain bytes are passed over many at a time: whatever byte ends such a run, and wherever it stands
// in a long string, the text is what the dump writes.
TEST(StringWriting, WritesEveryBytePlacedAnywhereInALongString) {
  const std::string stops[] = {"\"",   "\\",       "\n",          std::string(1, '\0'),
                               "\x1f", "\x7f",     "张",          "\xF0\x9F\x93\xA6",
                               "\x80", "\xE4\xB8", "\xED\xA0\x80"};
  for (const auto& stop : stops) {
    for (std::size_t at = 0; at <= 40; ++at) {
      // The filler adds up to 40 bytes whatever the position, so the stop byte meets each offset
      // from the very start to the very end of the string.
      const std::string text = std::string(at, 'a') + stop + std::string(40 - at, 'b');
      SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
      for (const bool ascii : {false, true}) {
        std::string out;
        append_string(text, out, ascii ? NonAscii::Escaped : NonAscii::Kept);
        EXPECT_EQ(out, Json(text).dump(-1, ' ', ascii, Json::error_handler_t::replace));
      }
    }
  }
}

// Unlike append_string, append_ascii takes a whole JSON text, so quotes and existing escapes in it
// are syntax and must keep their meaning.
TEST(StringWriting, WritesJsonTextInAsciiWithTheSameValue) {
  const std::string texts[] = {
      R"({"name":"张三","note":"four bytes: 📦 and \u4e2d escaped","n":[1.5e3,-0,true,null]})",
      R"("全角　空格")",
      "[1, 2 ,\n 3]",
      R"({"a":{"b":["c\"d","\\"]}})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::string out;
    append_ascii(text, out);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // the comparison.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // Values are compared rather than bytes, since escaping changes the text.
    EXPECT_EQ(Json::parse(out), Json::parse(text));
  }
}

}  // namespace
}  // namespace parcelory::json
