// The picture header reader of screenshot recognition, on outside bytes: it never reads past them
// and never gives a side of 0 pixels.
#include "capture/picture_size.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace parcelory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto found = capture::picture_size(std::span<const std::uint8_t>(data, size));
  if (found && (found->width == 0 || found->height == 0)) std::abort();
  return 0;
}
