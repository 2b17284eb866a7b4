#pragma once

// The team configuration package file (".velto-config"): reading it back, checking the
// preferences it carries, and writing it.
//
//     decode(bytes)         size, strict parse, envelope, validate(preferences), operators
//     validate(preferences) counts, customers, rules and their keywords, export columns
//     write_package(config) the file: pretty, keys in declared order, UTF-8 as it is
//     write_compact(prefs)  the same keys, compact (the pending preferences)

#include "team/config_records.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelory::team_config {

inline constexpr std::size_t kMaxConfigBytes = 33'554'432;
inline constexpr int kMaxConfigDepth = 128;

// Throws CommandError: "配置包超过 32MB", "配置格式无效或包含非白名单字段", "团队配置版本或数量无效",
// or the text of validate or of team_exchange::validate_operators.
Config decode(std::string_view bytes);

// The first of six texts whose rule the preferences break, as a CommandError.
void validate(const Preferences& preferences);

// Throws CommandError("配置编码失败") when a text is not UTF-8.
std::string write_package(const Config& config);
std::string write_compact(const Preferences& preferences);

}  // namespace parcelory::team_config
