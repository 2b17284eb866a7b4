/*
 * Checks the call-message reader against the plain JSON parser, which serves as the reference
 * throughout. A flat array of byte values directly under `args.bytes` must come out as binary,
 * while other shapes must equal the parser's reading and malformed texts must fail with the
 * parser's own message. The last test carries the result on into CommandArgs, where a command must
 * get the same bytes or the same error from either form.
 */
#include "app/call_message.h"

#include "app/command_args.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace parcelory::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The message with `args.bytes` taken out, so the rest can be compared with the parser's reading.
json::Json without_bytes(json::Json message) {
  // The message is taken by value, so the caller's copy keeps its bytes. Asking `contains` first
  // avoids adding an `args` key by indexing.
  if (message.contains("args") && message["args"].is_object()) message["args"].erase("bytes");
  return message;
}

TEST(CallMessage, ReadsAFlatByteArrayUnderArgsAsBinaryAndTheRestAsTheParserDoes) {
  struct Case {
    const char* text;
    Bytes want;
  };
  // The fourth row puts brackets and an escaped quote inside a string before `bytes`, so counting
  // brackets without reading strings would lose the place. In the last row only the 5 directly
  // under `args` turns binary; the 9 at the top and the 7 under `x` stay arrays.
  const Case cases[] = {
      {R"({"name":"ocr_image","args":{"bytes":[137,80,78,71],"mimeType":"image/png"}})", {137, 80, 78, 71}},
      {R"({"name":"n","args":{"bytes":[]}})", {}},
      {R"({"name":"n","args":{"bytes":[0,255]}})", {0, 255}},
      {" {\n \"args\" : { \"a\" : [1,{\"b\":\"]\\\"[\"}] , \"bytes\" :\t[ 1 , 2\r\n, 3 ] } , \"name\" : \"n\" } ", {1, 2, 3}},
      {R"({"name":"n","bytes":[9],"args":{"x":{"bytes":[7]},"bytes":[5]},"label":"main"})", {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto message = parse_call_message(c.text);
    ASSERT_TRUE(message["args"]["bytes"].is_binary());
    EXPECT_EQ(Bytes(message["args"]["bytes"].get_binary()), c.want);
    EXPECT_EQ(without_bytes(message), without_bytes(json::parse(c.text)));
  }
}

TEST(CallMessage, LeavesEverythingButAFlatByteArrayToTheParser) {
  // These are near misses: values outside 0 to 255, numbers written as fractions or exponents,
  // nested or quoted values, repeated keys, a key spelled with an escape, and `bytes` under
  // something other than the `args` object of the message.
  const char* const texts[] = {
      R"({"name":"n","args":{"bytes":[1,256]}})",
      R"({"name":"n","args":{"bytes":[1,-1]}})",
      R"({"name":"n","args":{"bytes":[1.0]}})",
      R"({"name":"n","args":{"bytes":[1e2]}})",
      R"({"name":"n","args":{"bytes":["1"]}})",
      R"({"name":"n","args":{"bytes":[[1]]}})",
      R"({"name":"n","args":{"bytes":"AQI="}})",
      R"({"name":"n","args":{"bytes":[1,2],"bytes":[3]}})",
      R"({"name":"n","args":{"bytes":[1,2],"bytes":null}})",
      R"({"name":"n","args":{"bytes":[1]},"args":{"x":1}})",
      R"({"name":"n","args":{"\u0062ytes":[1],"bytes":[2]}})",
      R"({"name":"n","args":[{"bytes":[1]}]})",
      R"([{"args":{"bytes":[1]}}])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // A binary value never equals an array, so equality also shows that no bytes were converted on
    // the way.
    EXPECT_EQ(parse_call_message(text), json::parse(text));
  }
}

TEST(CallMessage, FailsWithTheParsersOwnTextAboutTheWholeMessage) {
  // The 600 nested arrays are well formed, so the last text fails for its depth alone, after a
  // clean byte array has already been read.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string texts[] = {
      R"({"name":"n","args":{"bytes":[1,2]},})",
      R"({"name":"n","args":{"bytes":[1,2]}} x)",
      R"({"name":"n","args":{"bytes":[1,2],"x":tru}})",
      R"({"name":"n","args":{"bytes":[1,2)",
      R"({"name":"n","args":{"bytes":[01]}})",
      R"({"name":"n","args":{"bytes":[1,2],"deep":)" + deep + "}}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::string want;
    try {
      json::parse(text);
    } catch (const json::DecodeError& e) {
      want = e.what();
    }
    // The parser must really have refused the text; otherwise there would be no message to compare
    // with.
    ASSERT_FALSE(want.empty());
    try {
      parse_call_message(text);
      // Reached only when nothing was thrown, so a text accepted by mistake does not pass
      // silently.
      ADD_FAILURE() << "parsed";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.what(), want);
    }
  }
}

TEST(CallMessage, HandsTheCommandItsBytesWhicheverWayTheyCame) {
  struct Case {
    const char* args;
    std::optional<Bytes> want;
    const char* error;
  };
  const Case cases[] = {
      {R"({"bytes":[1,2,255]})", Bytes{1, 2, 255}, ""},
      {R"({"bytes":[]})", Bytes{}, ""},
      {R"({"bytes":[1,256]})", std::nullopt,
       "invalid args `bytes` for command `ocr_image`: invalid value: integer `256`, expected u8"},
      {R"({"bytes":[1.0]})", std::nullopt,
       "invalid args `bytes` for command `ocr_image`: invalid type: floating point `1.0`, expected u8"},
      {R"({"bytes":"AQI="})", std::nullopt,
       "invalid args `bytes` for command `ocr_image`: invalid type: string \"AQI=\", expected a sequence"},
      {R"({})", std::nullopt, "invalid args `bytes` for command `ocr_image`: command ocr_image missing required key bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto message = parse_call_message(std::string(R"({"name":"ocr_image","args":)") + c.args + "}");
    // Through the call reader (binary when the bytes are clean) and as plain JSON, the same answer.
    for (const auto& payload : {message["args"], json::parse(c.args)}) {
      // The arguments are handed over by address, so `payload` has to live as long as `args` is
      // read.
      const CommandArgs args("ocr_image", &payload);
      if (c.want) {
        EXPECT_EQ(args.required<Bytes>("bytes"), *c.want);
      } else {
        EXPECT_EQ(testing::error_of([&] { args.required<Bytes>("bytes"); }), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace parcelory::app
