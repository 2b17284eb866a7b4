// The backup reader: the container, the image's length, and, for whatever passes those, the
// whole restore into a scratch data folder (integrity, schema, migration, the swap).
#include "common/command_error.h"
#include "storage/backup.h"
#include "storage/db.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

using namespace parcelory;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path folder = [] {
    char name[] = "/tmp/parcelory-backup-fuzz-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return fs::path(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    storage::backup::check_image_length(storage::backup::decode_backup(bytes));
  } catch (const CommandError&) {
    return 0;
  }
  const auto source = scratch() / "in.velto-backup";
  std::ofstream(source, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  const storage::HistoryRepository repository(scratch() / "data" / "history.db");
  try {
    const auto automatic = repository.restore_backup(source);
    fs::remove(automatic);
  } catch (const CommandError&) {
  }
  // Whatever the restore did, the live database still opens.
  try {
    (void)repository.connection();
  } catch (const CommandError& e) {
    std::abort();
  }
  return 0;
}
