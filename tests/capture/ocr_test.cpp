/*
 * Checks how a picture's bytes become text for the user: the checks on size and type, the ordering
 * of recognised lines, and the message that each engine failure turns into. Most tests hand
 * recognise a scripted engine that returns fixed lines or throws, so the wording can be tested
 * without real recognition. The fixture at the end runs the installed Tesseract on pictures it
 * draws with the convert program, so those tests need that program, the font file and the language
 * data on the machine.
 */
#include "capture/ocr.h"

#include "fakes/scripted_text_recognition.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace parcelory::capture::ocr {
namespace {

using platform::RecognisedLine;
using platform::TextRecognitionError;
using testing::error_of;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<RecognisedLine>;

// The order of the checks shows where one input breaks two rules: an empty GIF is unreadable
// rather than unsupported, and a GIF one byte over the limit is too large. A picture of exactly
// kMaxImageBytes passes. Types match whatever their case, but a leading space or a parameter after
// the type is refused.
TEST(OcrValidateImage, ChecksEmptinessThenSizeThenType) {
  struct Case {
    std::size_t size;
    const char* type;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "image/gif", kImageUnreadable},
      {kMaxImageBytes + 1, "image/gif", kImageTooLarge},
      {kMaxImageBytes + 1, "image/png", kImageTooLarge},
      {kMaxImageBytes, "image/png", ""},
      {10, "IMAGE/PNG", ""},
      {10, "image/jpeg", ""},
      {10, "image/jpg", ""},
      {10, "image/WebP", ""},
      {10, "image/gif", kUnsupportedType},
      {10, "image/bmp", kUnsupportedType},
      {10, "", kUnsupportedType},
      {10, " image/png", kUnsupportedType},
      {10, "image/png; charset=x", kUnsupportedType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.type);
    const Bytes image(c.size, 0x42);
    const auto error = error_of([&] { validate_image(image, c.type); });
    EXPECT_EQ(error, c.want.empty() ? "(no error)" : std::string(c.want));
  }
}

// The numbers after each text are its left and top edges. Top decides first, so 低 at 41 follows 高
// at 40 although it lies far to the left.
TEST(OcrJoinLines, OrdersTopToBottomThenLeftToRight) {
  struct Case {
    Lines lines;
    std::string want;
  };
  const Case cases[] = {
      // Same height: left to right; a higher line first even when it starts further right.
      {{{"下", 5, 80}, {"右", 300, 10}, {"左", 5, 10}, {"中", 150, 10}}, "左\n中\n右\n下"},
      {{{"低", 5, 41}, {"高", 600, 40}}, "高\n低"},
      // Equal boxes keep the engine's order.
      {{{"先", 5, 10}, {"后", 5, 10}}, "先\n后"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(join_lines(c.lines), c.want);
  }
}

TEST(OcrRecognise, TurnsWhatTheEngineSaysIntoTheUsersMessages) {
  using Kind = TextRecognitionError::Kind;
  // The engine throws only when it is asked to read, so the error passes through recognise and is
  // translated there.
  const auto failing = [](Kind kind) {
    return testing::ScriptedTextRecognition([kind](auto) -> Lines { throw TextRecognitionError(kind, "x"); });
  };
  // A PNG header of 1 x 1 pixels is all the engine is handed here.
  const Bytes image{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                    'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
  // The lines are handed over bottom first (top 20 before top 2), so the expected text also proves
  // that recognise sorts them.
  const testing::ScriptedTextRecognition reads([](auto) { return Lines{{"乙 13900139000", 9, 20}, {"甲", 1, 2}}; });
  EXPECT_EQ(recognise(reads, image), "甲\n乙 13900139000");
  EXPECT_EQ(error_of([&] { recognise(testing::ScriptedTextRecognition(), image); }), kNoText);
  EXPECT_EQ(error_of([&] { recognise(failing(Kind::ImageUnreadable), image); }), kProcessingFailed);
  EXPECT_EQ(error_of([&] { recognise(failing(Kind::ChineseUnsupported), image); }), kChineseUnsupported);
  EXPECT_EQ(error_of([&] { recognise(failing(Kind::EngineUnavailable), image); }), kServiceUnavailable);
}

// Tesseract itself, on pictures drawn here with the CJK font.
class TesseractOcr : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<platform::TextRecognition> installed =
      platform::make_tesseract_recognition(platform::default_tessdata_dir());

  // Lines of black text on white, 80 pixels apart, as a chat screenshot shows them.
  Bytes drawn(const std::vector<std::string>& lines) {
    const auto path = dir.path() / "drawn.png";
    // The canvas leaves one spare row: two lines give a height of 240 with baselines at 80 and
    // 160. An empty list gives a blank strip 80 pixels high.
    std::string command =
        "convert -size 1080x" + std::to_string(80 * lines.size() + 80) +
        " xc:white -font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc -pointsize 36 -fill black";
    int y = 80;
    for (const auto& line : lines) {
      command += " -annotate +40+" + std::to_string(y) + " '" + line + "'";
      y += 80;
    }
    command += " '" + path.string() + "'";
    // A failed drawing stops the test here with its command, instead of showing up later as a
    // wrong reading.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("convert failed: " + command);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(TesseractOcr, ReadsAShortChineseOrderLineByLineWithItsPhoneWhole) {
  const auto text = recognise(*installed, drawn({"张三 13800138000", "浙江省杭州市西湖区文三路1号"}));
  EXPECT_NE(text.find("13800138000"), std::string::npos) << text;
  EXPECT_NE(text.find("杭州市"), std::string::npos) << text;
  EXPECT_LT(text.find("13800138000"), text.find("杭州市")) << text;
}

TEST_F(TesseractOcr, SaysSoForABlankPictureAnEmptyTessdataFolderAndBytesThatAreNoPicture) {
  EXPECT_EQ(error_of([&] { recognise(*installed, drawn({})); }), kNoText);
  const auto empty = dir.path() / "tessdata";
  std::filesystem::create_directories(empty);
  // The blank picture gave kNoText with the installed data, so the different answer here comes
  // from the empty folder.
  EXPECT_EQ(error_of([&] { recognise(*platform::make_tesseract_recognition(empty), drawn({})); }),
            kChineseUnsupported);
  const std::string garbage = "not a picture";
  EXPECT_EQ(error_of([&] { recognise(*installed, Bytes(garbage.begin(), garbage.end())); }), kProcessingFailed);
}

}  // namespace
}  // namespace parcelory::capture::ocr
