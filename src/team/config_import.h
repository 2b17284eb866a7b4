#pragma once

// Importing a team configuration package in two steps. The preview reads the chosen file, runs the
// merge as a dry run and keeps the bytes and the dry run's baseline under a token; the
// confirmation takes them back (once), decodes the same bytes again and applies the merge with the
// user's selection. The merged customers, rules and export profile then wait as pending
// preferences until the interface has stored them and acknowledges.
//
// Dialogs are the caller's: the preview takes the chosen path.

#include "common/json.h"
#include "team/config_records.h"
#include "team/identity.h"
#include "team/preview_store.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::team_config {

inline constexpr const char* kConfigOpenFilter = "团队配置";

struct ConfigFile {
  std::string bytes;
  std::string file_name;  // the path's last component as display text
};

// "配置路径无效" for a path without a file name, "无法读取配置" when it cannot be read, "配置包超过 32MB"
// beyond 33,554,432 bytes (checked on the size before any byte is read, and again while reading).
ConfigFile read_config_file(const std::filesystem::path& path);

// The dry run's review without its baseline, with "token" and "fileName".
json::Json preview_config(const team_exchange::Workstation& here, team_preview::PreviewStore& store, Preferences local,
                          const ConfigFile& file);

// The applying merge's result; the token is used up whatever happens.
json::Json confirm_config(const team_exchange::Workstation& here, team_preview::PreviewStore& store,
                          std::string_view token, Preferences local, const std::vector<std::string>& selection,
                          bool allow_team_change);

}  // namespace parcelory::team_config
