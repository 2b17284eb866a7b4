// The team configuration package reader on outside bytes: any input is refused with one of its
// texts or read; a package that is read writes out to a text that reads back to the same
// preferences, SKUs and prices, and writes the same text again.
#include "common/command_error.h"
#include "team/config_package.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace parcelory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  team_config::Config config;
  try {
    config = team_config::decode(bytes);
  } catch (const CommandError&) {
    return 0;
  }
  // Texts that were read are UTF-8, so writing them cannot fail either.
  std::string written;
  team_config::Config again;
  try {
    written = team_config::write_package(config);
    again = team_config::decode(written);
  } catch (const CommandError&) {
    std::abort();
  }
  if (!(again.preferences == config.preferences) || again.skus != config.skus || again.prices != config.prices ||
      team_config::write_package(again) != written)
    std::abort();
  return 0;
}
