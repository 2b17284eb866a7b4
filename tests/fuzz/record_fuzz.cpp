// The order record and the workbench's saved workspace: a record decoded from its stored text,
// encoded and decoded again; a workspace decoded from a command's arguments, saved, and loaded
// back the way the program does at every start.
#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"
#include "support/temp_dir.h"
#include "workbench/workspace.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

using namespace parcelory;

namespace {

const storage::HistoryRepository& repository() {
  static const testing::TempDir folder;
  static const storage::HistoryRepository repository(folder.path() / "history.db");
  return repository;
}

void record_round_trip(std::string_view text) {
  storage::record::RecordSnapshot record;
  try {
    record = storage::record::decode_record_text(text);
  } catch (const json::DecodeError&) {
    return;
  }
  const auto encoded = storage::record::encode_record_text(record);
  const auto again = storage::record::decode_record_text(encoded);
  if (storage::record::encode_record_text(again) != encoded) std::abort();
}

void workspace_round_trip(std::string_view text) {
  workbench::WorkspaceInput input;
  try {
    input = workbench::decode_workspace_input(json::parse(text, json::DuplicateKeys::Reject));
  } catch (const json::DecodeError&) {
    return;
  }
  workbench::save_workspace(repository(), input);
  if (!workbench::load_workspace(repository())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  record_round_trip(text);
  workspace_round_trip(text);
  return 0;
}
