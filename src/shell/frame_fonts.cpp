#include "shell/frame_fonts.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <system_error>

namespace parcelory::shell {
namespace {

bool same_family(const FcChar8* name, const std::string& family) {
  return name && strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
}

}  // namespace

bool font_family_available(std::string_view family) {
  const std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  // WebKit takes the match when it is of the family the configuration put first; a configuration
  // that puts another family first may alias the name, so that counts as available too.
  FcChar8* configured = nullptr;
  FcPatternGetString(pattern, FC_FAMILY, 0, &configured);
  bool available = configured && !same_family(configured, name);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* matched = nullptr;
    for (int i = 0; !available && FcPatternGetString(match, FC_FAMILY, i, &matched) == FcResultMatch; ++i)
      available = same_family(matched, name);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return available;
}

std::string without_foreign_frame_fonts(std::string document) {
  for (auto at = document.find(kFrameFontsWithForeign); at != std::string::npos;
       at = document.find(kFrameFontsWithForeign, at))
    document.replace(at, kFrameFontsWithForeign.size(), kFrameFontsWithoutForeign);
  return document;
}

FrameFonts::FrameFonts() {
  try {
    foreign_available_ = std::async(std::launch::async, [] {
                           return font_family_available("PingFang SC") || font_family_available("Microsoft YaHei");
                         }).share();
  } catch (const std::system_error&) {
    // No thread: the document is served as built.
  }
}

std::string FrameFonts::serve(std::string document) {
  if (!foreign_available_.valid() || foreign_available_.get()) return document;
  return without_foreign_frame_fonts(std::move(document));
}

}  // namespace parcelory::shell
