#include "capture/picture_size.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace parcelory::capture {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t big16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
std::uint32_t big32(Bytes b, std::size_t at) { return big16(b, at) << 16 | big16(b, at + 2); }
std::uint32_t little16(Bytes b, std::size_t at) { return std::uint32_t{b[at + 1]} << 8 | b[at]; }
std::uint32_t little24(Bytes b, std::size_t at) { return std::uint32_t{b[at + 2]} << 16 | little16(b, at); }

bool starts_with(Bytes b, std::size_t at, std::string_view text) {
  if (b.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (b[at + i] != static_cast<std::uint8_t>(text[i])) return false;
  return true;
}

std::optional<PictureSize> sized(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureSize{width, height};
}

// The signature, then the IHDR chunk first of all: length 13, "IHDR", width, height.
std::optional<PictureSize> png_size(Bytes b) {
  if (b.size() < 24 || !starts_with(b, 12, "IHDR")) return std::nullopt;
  return sized(big32(b, 16), big32(b, 20));
}

bool is_frame_header(std::uint8_t marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments after the start of image, each a marker and a length, up to the first frame header.
std::optional<PictureSize> jpeg_size(Bytes b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const auto marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    // Markers without a length: TEM, RSTn, SOI; an end of image or scan before a frame is no picture.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    const auto length = big16(b, at + 2);
    if (length < 2) return std::nullopt;
    if (is_frame_header(marker)) {
      if (at + 9 > b.size() || length < 7) return std::nullopt;
      return sized(big16(b, at + 7), big16(b, at + 5));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// RIFF, the size, WEBP, then the first chunk: VP8 (lossy), VP8L (lossless) or VP8X (extended).
std::optional<PictureSize> webp_size(Bytes b) {
  if (starts_with(b, 12, "VP8 ")) {
    if (b.size() < 30) return std::nullopt;
    // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
    if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return std::nullopt;
    return sized(little16(b, 26) & 0x3FFF, little16(b, 28) & 0x3FFF);
  }
  if (starts_with(b, 12, "VP8L")) {
    if (b.size() < 25 || b[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = little16(b, 21) | std::uint32_t{little16(b, 23)} << 16;
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (starts_with(b, 12, "VP8X")) return b.size() < 30 ? std::nullopt : sized(little24(b, 24) + 1, little24(b, 27) + 1);
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> picture_size(Bytes bytes) {
  constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= kPng.size() && std::equal(kPng.begin(), kPng.end(), bytes.begin())) return png_size(bytes);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return jpeg_size(bytes);
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return webp_size(bytes);
  return std::nullopt;
}

}  // namespace parcelory::capture
