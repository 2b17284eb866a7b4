/*
 * Builds picture headers byte by byte and checks the width and height that picture_size reads from
 * them. The helpers assemble PNG, JPEG and the three WebP layouts from numbers, so a test can
 * claim huge sides without holding any pixels. The last test passes such headers to ocr::recognise
 * and checks that the pixel limit is applied before an engine is made.
 */
#include "capture/picture_size.h"

#include "capture/ocr.h"
#include "fakes/scripted_text_recognition.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Highest byte first, as PNG stores its numbers: 20000 becomes 00 00 4E 20.
void big32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Lowest byte first, as WebP stores its numbers, in as many bytes as the field has: 1080 in two
// bytes becomes 38 04.
void little(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The headers alone: whatever follows them is never looked at.
Bytes png(std::uint32_t width, std::uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  big32(b, width);
  big32(b, height);
  // Five bytes complete the 13 that the chunk length announces, after four each for width and
  // height.
  return b + Bytes{8, 6, 0, 0, 0};
}

// The frame byte is the marker that tells baseline (0xC0) from progressive (0xC2).
Bytes jpeg(std::uint8_t frame, std::uint32_t width, std::uint32_t height) {
  // Start of image, an APP0 segment, a fill byte, then the frame header.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F', 0xFF, 0xFF, frame, 0, 11, 8};
  // JPEG stores the height before the width, two bytes each with the high byte first.
  b.push_back(static_cast<std::uint8_t>(height >> 8));
  b.push_back(static_cast<std::uint8_t>(height));
  b.push_back(static_cast<std::uint8_t>(width >> 8));
  b.push_back(static_cast<std::uint8_t>(width));
  return b + Bytes{1, 1, 0x11, 0};
}

Bytes webp(std::string_view chunk, const Bytes& data) {
  Bytes b = text("RIFF");
  // The outer size counts the WEBP tag (4), the chunk's name and length (8) and the data, so 10
  // data bytes give 22.
  little(b, 4 + 8 + static_cast<std::uint32_t>(data.size()), 4);
  b = b + text("WEBP") + text(chunk);
  little(b, static_cast<std::uint32_t>(data.size()), 4);
  return b + data;
}
Bytes lossy(std::uint32_t width, std::uint32_t height) {
  // Three bytes of frame tag, then the start code 9D 01 2A that must precede the sides.
  Bytes d = {0x30, 0x01, 0x00, 0x9D, 0x01, 0x2A};
  little(d, width, 2);
  little(d, height, 2);
  return webp("VP8 ", d);
}
Bytes lossless(std::uint32_t width, std::uint32_t height) {
  Bytes d = {0x2F};
  // Both sides are stored less one in 14 bits each, the width lowest. That is how 16384 still
  // fits, as 16383.
  little(d, (width - 1) | (height - 1) << 14, 4);
  return webp("VP8L", d);
}
Bytes extended(std::uint32_t width, std::uint32_t height) {
  Bytes d = {0x10, 0, 0, 0};
  // Again less one, now in 24 bits, so 16777216 is stored as FF FF FF.
  little(d, width - 1, 3);
  little(d, height - 1, 3);
  return webp("VP8X", d);
}

TEST(PictureSize, ReadsTheHeaderOfEachAcceptedFormatAndNothingElse) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> want;
  };
  // Byte 15 is the last letter of IHDR, after 8 signature bytes, 4 length bytes and 3 letters.
  const auto renamed = [](Bytes b) {
    b[15] = 'X';
    return b;
  };
  // Keeping 20 bytes of the PNG leaves its width but not its height; keeping 18 of the JPEG leaves
  // its height but not its width.
  const auto cut = [](Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  const Case cases[] = {
      {"png", png(20000, 20000), std::pair{20000u, 20000u}},
      {"png of the largest width", png(0xFFFFFFFF, 1), std::pair{0xFFFFFFFFu, 1u}},
      {"png without width", png(0, 5), std::nullopt},
      {"png cut in its header", cut(png(3, 4), 20), std::nullopt},
      {"png whose first chunk is not IHDR", renamed(png(1, 1)), std::nullopt},
      {"baseline jpeg", jpeg(0xC0, 4000, 3000), std::pair{4000u, 3000u}},
      {"progressive jpeg", jpeg(0xC2, 65535, 65535), std::pair{65535u, 65535u}},
      {"jpeg whose height comes later", jpeg(0xC0, 100, 0), std::nullopt},
      {"jpeg tables only", Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0, 2, 0xFF, 0xD9}, std::nullopt},
      {"jpeg segment running past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 1}, std::nullopt},
      {"jpeg with a zero length", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0}, std::nullopt},
      {"jpeg cut in its frame header", cut(jpeg(0xC0, 9, 9), 18), std::nullopt},
      {"lossy webp", lossy(16383, 2), std::pair{16383u, 2u}},
      {"lossless webp", lossless(16384, 16384), std::pair{16384u, 16384u}},
      {"extended webp", extended(16777216, 3), std::pair{16777216u, 3u}},
      {"webp with a broken start code", webp("VP8 ", Bytes{0, 0, 0, 0x9D, 0x01, 0x2B, 1, 0, 1, 0}), std::nullopt},
      {"webp of another chunk", webp("ALPH", Bytes(10, 1)), std::nullopt},
      {"gif", text("GIF89a"), std::nullopt},
      {"nothing", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = picture_size(c.bytes);
    ASSERT_EQ(size.has_value(), c.want.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.want->first);
      EXPECT_EQ(size->height, c.want->second);
    }
  }
}

// The limit is 50 million pixels: 10000 x 5000 is read, one more row is not. The sides of 16777216
// multiply to 2^48, which would wrap to 0 in 32 bits and slip under the limit.
TEST(PictureSize, APictureOverThePixelLimitNeverReachesTheEngine) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool read;
  };
  const Case cases[] = {
      {"20,000 x 20,000", png(20000, 20000), false},
      {"one row past the limit", png(10000, 5001), false},
      {"sides whose product passes 32 bits", extended(16777216, 16777216), false},
      {"no header", text("not a picture"), false},
      {"exactly the limit", jpeg(0xC0, 10000, 5000), true},
      {"a screenshot", lossy(1080, 2400), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine always finds a line, so an accepted picture ends without an error.
    const testing::ScriptedTextRecognition engine([](auto) {
      return std::vector<platform::RecognisedLine>{{"张三", 1, 1}};
    });
    const auto error = testing::error_of([&] { ocr::recognise(engine, c.bytes); });
    EXPECT_EQ(error, c.read ? "(no error)" : std::string(ocr::kProcessingFailed));
    EXPECT_EQ(engine.engines_made(), c.read ? 1 : 0);
  }
}

}  // namespace
}  // namespace parcelory::capture
