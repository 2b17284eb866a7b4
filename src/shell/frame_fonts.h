#pragma once

// The drawn first frame's font list starts with the Chinese system fonts of macOS and Windows,
// ahead of the one Linux systems carry. WebKit looks each name up again for every size and weight
// the frame draws text in, which holds the first paint back. Where fontconfig gives WebKit no font
// for either name, the frame is drawn with the same font without them, so the shell serves the
// page's document without the two names; the style sheets that load afterwards keep them.

#include <future>
#include <string>
#include <string_view>

namespace parcelory::shell {

// The frame's font declaration as the build writes it, and what it becomes without the names.
inline constexpr std::string_view kFrameFontsWithForeign = "font-family:PingFang SC,Microsoft YaHei,";
inline constexpr std::string_view kFrameFontsWithoutForeign = "font-family:";

// True when WebKit would draw `family` with a font fontconfig gives for it: one of that family, or
// one that the configuration names in its place.
bool font_family_available(std::string_view family);

// `document` with the two names left out of every declaration that starts with them.
std::string without_foreign_frame_fonts(std::string document);

// Asks fontconfig on a thread of its own from construction, off the start's main thread.
class FrameFonts {
 public:
  FrameFonts();
  // The page's document as it is served: without the two names when neither is available.
  std::string serve(std::string document);

 private:
  std::shared_future<bool> foreign_available_;
};

}  // namespace parcelory::shell
