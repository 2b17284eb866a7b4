// The backup reader: the container, the image's length, and, for whatever passes those, the
// whole restore into a scratch data folder (integrity, schema, migration, the swap).
#include "common/command_error.h"
#include "storage/db.h"
#include "support/temp_dir.h"
#include "team/identity.h"
#include "workbench/backup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

using namespace parcelory;
namespace fs = std::filesystem;

namespace {

// A data folder of its own for the whole run (under TMPDIR: scripts/run-fuzzers points it at
// memory, since the restore flushes every file it writes).
const fs::path& scratch() {
  static const testing::TempDir folder;
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    workbench::backup::check_image_length(workbench::backup::decode_backup(bytes));
  } catch (const CommandError&) {
    return 0;
  }
  const auto source = scratch() / "in.velto-backup";
  std::ofstream(source, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  const storage::HistoryRepository repository(scratch() / "data" / "history.db");
  try {
    const auto automatic = workbench::restore_backup(repository, source, team_exchange::carry_workstation_rows);
    fs::remove(automatic);
  } catch (const CommandError&) {
  }
  // Whatever the restore did, the live database still opens.
  try {
    (void)repository.connection();
  } catch (const CommandError&) {
    std::abort();
  }
  return 0;
}
