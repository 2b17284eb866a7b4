#pragma once

// Receiving team data packages. Each business item keeps the origin and global item id it got at
// its first export, however often it is forwarded, and is added at most once: it is skipped when
// this workstation exported it itself or received it before (under that id, or under another id
// for the same origin). Packages of another team are refused.
//
// The import is one immediate transaction from the first known-item test to the commit: the
// package row, the new item rows and the transfer-log row land together or not at all. The
// previews only read (after the origin migration that every team read runs first).
//
// Dialogs are the caller's: these functions take the chosen path or the bytes.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"
#include "team/business_item.h"
#include "team/identity.h"
#include "team/preview_store.h"

#include <filesystem>
#include <string>

namespace parcelory::team_exchange {

inline constexpr const char* kReceiveFilter = "业务数据";

struct PackageFile {
  std::string bytes;
  std::string file_name;  // the path's last component as display text
};

// Reads a chosen package file: "文件路径无效" for a path without a file name, "无法读取文件" when it
// cannot be read, "数据包超过 64MB" beyond 67,108,864 bytes (never read further than one byte past
// the limit, however the file grows meanwhile).
PackageFile read_package_file(const std::filesystem::path& path);

// Whether this workstation already knows the item. Throws CommandError for an id held under
// another origin ("旧业务 ID 碰撞：…") and when a lookup fails.
bool already_known(storage::Connection& db, const BusinessItem& item);

// {"packageId", "itemCount", "newItemCount", "duplicateItemCount"}.
json::Json import_bytes(const Workstation& here, const Clock& clock, IdSource& ids, std::string_view bytes,
                        std::string_view file_name);

// Counts what the package would add and keeps the file under a new token of `store`:
// {"token", "fileName", "manifest", "newItemCount", "duplicateItemCount", "teamMatches"}.
json::Json receive_preview(const Workstation& here, team_preview::PreviewStore& store, const PackageFile& file);

// Imports the previewed file; the token is used up whatever happens.
json::Json receive_confirm(const Workstation& here, const Clock& clock, IdSource& ids,
                           team_preview::PreviewStore& store, std::string_view token);

// {"packageId", "packageCreatorWorkstationName", "packageCreatedAtMs", "itemCount", "newItemCount",
// "existingItemCount"}; keeps nothing and checks no team.
json::Json preview_package(const Workstation& here, const PackageFile& file);

}  // namespace parcelory::team_exchange
