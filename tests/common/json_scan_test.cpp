#include "common/json_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace parcelory::json {
namespace {

enum class Reading { Invalid, Valid, TooDeep };

Reading parsed(std::string_view text) {
  try {
    return parse_or_discarded(text).is_discarded() ? Reading::Invalid : Reading::Valid;
  } catch (const DecodeError&) {
    return Reading::TooDeep;
  }
}

Reading scanned(std::string_view text) {
  try {
    return scan(text) ? Reading::Valid : Reading::Invalid;
  } catch (const DecodeError&) {
    return Reading::TooDeep;
  }
}

std::string nested(int levels, std::string_view inside = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inside) +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonScan, AcceptsWhatTheParserAccepts) {
  const std::vector<std::pair<std::string, Reading>> cases = {
      {R"([{"a":"b","c":[1,-0,2.5e3,1E-2,true,false,null],"d":{}}, [], "x"])", Reading::Valid},
      {" \t\r\n{ \"a\" : 1 } \n", Reading::Valid},
      {"\xEF\xBB\xBF[1]", Reading::Valid},  // a leading byte order mark
      {"\xEF\xBB[1]", Reading::Invalid},
      {"", Reading::Invalid},
      {"   ", Reading::Invalid},
      {"[1,]", Reading::Invalid},
      {"[1 2]", Reading::Invalid},
      {"{\"a\" 1}", Reading::Invalid},
      {"{\"a\":1,}", Reading::Invalid},
      {"{1:2}", Reading::Invalid},
      {"[1] x", Reading::Invalid},
      {"tru", Reading::Invalid},
      {"truex", Reading::Invalid},
      {"nul", Reading::Invalid},
      // Numbers: grammar, and a double's range only where an exponent or a very long text can leave it.
      {"[01]", Reading::Invalid},
      {"[-01]", Reading::Invalid},
      {"[1.]", Reading::Invalid},
      {"[.5]", Reading::Invalid},
      {"[+1]", Reading::Invalid},
      {"[1e]", Reading::Invalid},
      {"[1e+]", Reading::Invalid},
      {"[-]", Reading::Invalid},
      {"[1e308, -1.7e308, 1e-400, 18446744073709551616]", Reading::Valid},
      {"[1e309]", Reading::Invalid},
      {"[-1e309]", Reading::Invalid},
      {"[" + std::string(308, '9') + "]", Reading::Valid},
      {"[" + std::string(309, '9') + "]", Reading::Invalid},
      {"[" + std::string(400, '0').replace(0, 1, "0.") + "]", Reading::Valid},
      // Strings: escapes, surrogate pairs, control characters and UTF-8 ranges.
      {R"(["\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00 \u0000"])", Reading::Valid},
      {R"(["\x"])", Reading::Invalid},
      {R"(["\u12"])", Reading::Invalid},
      {R"(["\uDE00"])", Reading::Invalid},
      {R"(["\uD83D"])", Reading::Invalid},
      {R"(["\uD83D\u0041"])", Reading::Invalid},
      {"[\"a\tb\"]", Reading::Invalid},
      {"[\"\x7F\"]", Reading::Valid},
      {"[\"收件人 张三\"]", Reading::Valid},
      {"[\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"]",
       Reading::Valid},
      {"[\"\xC1\xBF\"]", Reading::Invalid},
      {"[\"\xE0\x9F\xBF\"]", Reading::Invalid},
      {"[\"\xED\xA0\x80\"]", Reading::Invalid},
      {"[\"\xF0\x8F\xBF\xBF\"]", Reading::Invalid},
      {"[\"\xF4\x90\x80\x80\"]", Reading::Invalid},
      {"[\"\xF5\x80\x80\x80\"]", Reading::Invalid},
      {"[\"\xE4\xB8\"]", Reading::Invalid},
      {"[\"\x80\"]", Reading::Invalid},
      {"[\"abc", Reading::Invalid},
      {std::string("[\"a\0b\"]", 7), Reading::Invalid},
      // Nesting: the parse's limit, also ahead of a later fault.
      {nested(kMaxDepth), Reading::Valid},
      {nested(kMaxDepth + 1), Reading::TooDeep},
      {nested(kMaxDepth + 1, "x"), Reading::TooDeep},
      {"[x" + nested(kMaxDepth + 1) + "]", Reading::Invalid},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(parsed(text), want) << "the parser, on " << text.substr(0, 80);
    EXPECT_EQ(scanned(text), want) << text.substr(0, 80);
  }

  // The parser stops reading at a NUL byte, so it lets through a text whose rest the page could
  // not read; the scan refuses it.
  const std::string after_nul("[1]\0x", 5);
  EXPECT_EQ(parsed(after_nul), Reading::Valid);
  EXPECT_EQ(scanned(after_nul), Reading::Invalid);
}

// Plain bytes are passed over many at a time: whatever byte ends such a run, and wherever it stands
// in a long string or key, the scan reads the text as the parser does.
TEST(JsonScan, ReadsEveryBytePlacedAnywhereInALongString) {
  const std::string stops[] = {
      "\"",           "\\",           "\\n",         "\\u00e9",          "\t",   std::string(1, '\0'),
      "\x1f",         "\x7f",         "张",          "\xF0\x9F\x93\xA6", "\x80", "\xE4\xB8",
      "\xE4\xB8\x41", "\xED\xA0\x80", "\xEF\xBF\xBF"};
  for (const auto& stop : stops) {
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string inside = std::string(at, 'a') + stop + std::string(40 - at, 'b');
      for (const auto& text : {"[\"" + inside + "\"]", "[{\"" + inside + "\":1}]"}) {
        EXPECT_EQ(scanned(text), parsed(text)) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
      }
    }
  }
}

// Damaged texts made by changing a stored form byte by byte: wherever the parser and the scan
// would part, a loaded workspace would reach the page broken or be thrown away for nothing.
TEST(JsonScan, AgreesWithTheParserOnDamagedTexts) {
  const std::string original =
      "\xEF\xBB\xBF[{\"id\":\"r-1\",\"batchId\":\"b\\u0031\",\"quantity\":\"2\",\"confidence\":0.95,"
      "\"importedAtMs\":1765843200000,\"recipientName\":\"张三\",\"tags\":[\"\\uD83D\\uDE00\",null,true],"
      "\"n\":-12.5E+3,\"sender\":{\"phone\":\"138\"}},\r\n {\"id\":\"r-2\",\"recognitionSource\":false}, [[], {}], 0]";
  ASSERT_EQ(parsed(original), Reading::Valid);
  const std::string bytes = "\"\\{}[],:-+.eE0159 \tuxDd\x80\xBF\xC2\xE4\xED\xF0\xF4\xFF";
  std::mt19937 random(20261217);
  for (int round = 0; round < 50000; ++round) {
    std::string text = original;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % (text.size() + 1);
      const char byte = bytes[random() % bytes.size()];
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = byte;
          break;
        case 1:
          text.insert(at, 1, byte);
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
      }
    }
    ASSERT_EQ(scanned(text), parsed(text)) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

struct Seen final : ArrayVisitor {
  std::vector<std::string> members;
  std::vector<std::string> elements;
  std::string_view text;

  void member(std::size_t element, std::string_view key, std::string_view value) override {
    members.push_back(std::to_string(element) + " " + std::string(key) + "=" + std::string(value));
  }
  void element(std::size_t element, std::size_t begin, std::size_t end) override {
    elements.push_back(std::to_string(element) + " " + std::string(text.substr(begin, end - begin)));
  }
};

TEST(JsonScan, ShowsTheMembersAndPlacesOfAnArraysElements) {
  const std::string text = R"([ {"a":1, "b\u0063":{"a":2},"a" : "x\"y"} ,7,{}, [{"inner":1}] ])";
  Seen seen;
  seen.text = text;
  ASSERT_TRUE(scan(text, &seen));
  EXPECT_EQ(seen.members, (std::vector<std::string>{"0 a=1", R"(0 bc={"a":2})", R"(0 a="x\"y")"}));
  EXPECT_EQ(seen.elements, (std::vector<std::string>{R"(0 {"a":1, "b\u0063":{"a":2},"a" : "x\"y"})", "1 7", "2 {}",
                                                     R"(3 [{"inner":1}])"}));
  EXPECT_EQ(unquote(R"("x\"y")"), "x\"y");
  EXPECT_EQ(unquote(R"("张三")"), "张三");

  Seen none;
  ASSERT_TRUE(scan(R"({"a":[{"b":1}]})", &none));
  EXPECT_TRUE(none.members.empty());
  EXPECT_TRUE(none.elements.empty());
}

struct SeenMembers final : ObjectVisitor {
  std::vector<std::string> members;
  void member(std::string_view key, std::string_view value) override {
    members.push_back(std::string(key) + "=" + std::string(value));
  }
};

TEST(JsonScan, ShowsTheMembersOfAnObjectText) {
  SeenMembers seen;
  ASSERT_TRUE(scan(R"( {"a":1, "b\u0063":{"a":[2]},"a" : "x\"y"} )", seen));
  EXPECT_EQ(seen.members, (std::vector<std::string>{"a=1", R"(bc={"a":[2]})", R"(a="x\"y")"}));

  // Only a whole object's members; a text that fails shows whatever came before the fault.
  SeenMembers none;
  ASSERT_TRUE(scan(R"([{"a":1}])", none));
  ASSERT_TRUE(scan(R"("text")", none));
  EXPECT_TRUE(none.members.empty());
  EXPECT_FALSE(scan(R"({"a":1,"b":})", none));
}

}  // namespace
}  // namespace parcelory::json
