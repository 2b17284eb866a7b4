#include "app/window_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace parcelory::app {
namespace {

// The pixel at (x, y) as {r, g, b, a}.
std::array<int, 4> pixel(int x, int y) {
  const auto pixels = window_icon_pixels();
  const auto at = (static_cast<std::size_t>(y) * kWindowIconSize + x) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST(WindowIcon, Is512By512RgbaWithATransparentMarginAndAnOpaqueTile) {
  EXPECT_EQ(window_icon_pixels().size(), 1'048'576u);
  for (const auto [x, y] : {std::pair{0, 0}, {511, 0}, {0, 511}, {511, 511}, {30, 30}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(pixel(x, y)[3], 0);
  }
  for (const auto [x, y] : {std::pair{256, 60}, {256, 256}, {60, 256}, {450, 450}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(pixel(x, y)[3], 255);
  }
  // Some edge pixels are partly covered: the edges are smoothed.
  int partial = 0;
  for (int x = 0; x < kWindowIconSize; ++x) partial += pixel(x, 40)[3] > 0 && pixel(x, 40)[3] < 255;
  EXPECT_GT(partial, 0);
}

}  // namespace
}  // namespace parcelory::app
