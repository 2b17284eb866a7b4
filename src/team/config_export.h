#pragma once

// Writing this workstation's team configuration as a package file: the preferences the interface
// sends (less the secret-like members of its AI settings), the team record, every warehouse SKU
// and the prices of the customers it sends. The save dialog belongs to the caller, between the
// two steps here, so the user is asked for a place only for a package that will be written:
//
//     auto prepared = prepare_config_export(database, clock, ids, preferences);
//     ... ask where to save, suggesting suggested_config_file_name(prepared) ...
//     return save_config_export(prepared, chosen_path);
//
// The file is written beside its final name and renamed into place, with the permissions of an
// ordinary new file, so a failed write leaves an old file of that name as it was.

#include "common/clock.h"
#include "common/ids.h"
#include "storage/db.h"
#include "team/config_records.h"

#include <filesystem>
#include <string>

namespace parcelory::team_config {

inline constexpr const char* kConfigFileExtension = "velto-config";
inline constexpr const char* kConfigFileFilter = "砚舟团队配置";

struct PreparedConfig {
  Config config;
  std::string text;  // the file's content
};

// The member names that never leave this workstation inside aiSettings.
void remove_secret_settings(json::Json& ai_settings);

// Steps before the dialog; throws CommandError ("配置数量或名称超出限制", "客户 ID 重复、为空或字段过长",
// "匹配规则 ID 重复或为空", "仓库配置无效", "无法读取客户价格", "客户价格损坏", "配置编码失败",
// "配置包超过 32MB，请减少商品图片", or the database's and team's own texts).
PreparedConfig prepare_config_export(const storage::HistoryRepository& database, const Clock& clock, IdSource& ids,
                                     Preferences preferences);

// "团队配置-<packageId>.velto-config".
std::string suggested_config_file_name(const PreparedConfig& prepared);

// Writes the file; returns its path as display text. "配置路径无效" or "无法保存配置包".
std::string save_config_export(const PreparedConfig& prepared, const std::filesystem::path& path);

}  // namespace parcelory::team_config
