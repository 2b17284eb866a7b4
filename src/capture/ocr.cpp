/*
 * Checks a screenshot and turns it into text. The first check looks at byte count and declared
 * type alone; recognition then reads the pixel size from the header, runs a fresh engine and joins
 * its lines in reading order. Recognition does not repeat the first check, so callers run that
 * before it.
 */
#include "capture/ocr.h"

#include "capture/picture_size.h"
#include "common/command_error.h"
#include "common/text.h"

#include <algorithm>
#include <array>

namespace parcelory::capture::ocr {

void validate_image(std::span<const std::uint8_t> image, std::string_view mime_type) {
  if (image.empty()) throw CommandError(std::string(kImageUnreadable));
  if (image.size() > kMaxImageBytes) throw CommandError(std::string(kImageTooLarge));
  std::string type(mime_type);
  // Folds ASCII letters only, independent of the locale: "IMAGE/PNG" becomes "image/png".
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  constexpr std::array<std::string_view, 4> kAccepted = {"image/png", "image/jpeg", "image/jpg", "image/webp"};
  if (std::find(kAccepted.begin(), kAccepted.end(), type) == kAccepted.end())
    throw CommandError(std::string(kUnsupportedType));
}

std::string join_lines(std::vector<platform::RecognisedLine> lines) {
  // Tops are compared exactly: a line at top 10, left 50 comes before one at top 11, left 0.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line.text;
  }
  return text;
}

std::string recognise(const platform::TextRecognition& recognition, std::span<const std::uint8_t> image) {
  using Kind = platform::TextRecognitionError::Kind;
  // The product is taken in 64 bits: 65,536 x 65,536 would wrap to 0 in 32 bits and pass the
  // limit.
  const auto size = picture_size(image);
  if (!size || std::uint64_t{size->width} * size->height > kMaxImagePixels)
    throw CommandError(std::string(kProcessingFailed));
  std::vector<platform::RecognisedLine> lines;
  try {
    lines = recognition.make_recognizer()->recognise(image);
  } catch (const platform::TextRecognitionError& e) {
    switch (e.kind()) {
      case Kind::ChineseUnsupported: throw CommandError(std::string(kChineseUnsupported));
      case Kind::ImageUnreadable: throw CommandError(std::string(kProcessingFailed));
      case Kind::EngineUnavailable: break;
    }
    throw CommandError(std::string(kServiceUnavailable));
  }
  std::string text = join_lines(std::move(lines));
  if (text::is_blank(text)) throw CommandError(std::string(kNoText));
  return text;
}

}  // namespace parcelory::capture::ocr
