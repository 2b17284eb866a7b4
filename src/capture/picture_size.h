#pragma once

// The pixel size a picture declares in its header, read before anything decodes it: decoding a
// picture of 20,000 x 20,000 pixels takes gigabytes, whatever few bytes its file holds.

#include <cstdint>
#include <optional>
#include <span>

namespace parcelory::capture {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The width and height of a PNG (IHDR), a JPEG (its first frame header) or a WEBP (VP8, VP8L or
// the extended format's canvas); nothing for other bytes, a header cut short or a size of 0.
std::optional<PictureSize> picture_size(std::span<const std::uint8_t> bytes);

}  // namespace parcelory::capture
