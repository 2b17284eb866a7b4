// The team data package reader on outside bytes: any input is refused with one of the reader's
// texts or read; a package that is read writes out to a text that reads back as the same package,
// and writes the same text again.
#include "common/command_error.h"
#include "team/data_package.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace parcelory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  team_exchange::Package package;
  try {
    package = team_exchange::read_package(bytes);
  } catch (const CommandError&) {
    return 0;
  }
  // Texts that were read are UTF-8, so writing them cannot fail either.
  std::string written;
  team_exchange::Package again;
  try {
    written = team_exchange::write_package(package);
    again = team_exchange::read_package(written);
  } catch (const CommandError&) {
    std::abort();
  }
  if (again.items != package.items || team_exchange::write_package(again) != written) std::abort();
  return 0;
}
