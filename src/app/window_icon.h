#pragma once

// The default window icon of every window: our own artwork, drawn by scripts/make-window-icon
// at build time and kept in the program as raw pixels.

#include <cstddef>
#include <cstdint>
#include <span>

namespace parcelory::app {

inline constexpr int kWindowIconSize = 512;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

// 512 x 512 pixels of 8-bit RGBA, row by row from the top, not premultiplied.
std::span<const std::uint8_t> window_icon_pixels();

}  // namespace parcelory::app
