#pragma once

// What the updater works with, handed to it by the command layer: the data folder that keeps the
// state file, the process's pending update and busy guard, where the feed and the control center
// are, and the version that is running.

#include "identity/control_center.h"
#include "identity/update/guard.h"
#include "identity/update/pending_update.h"
#include "identity/update/self_updater.h"

#include <filesystem>
#include <optional>
#include <string>

namespace parcelory::identity::update {

struct Context {
  std::optional<std::filesystem::path> data_dir;  // nothing: "无法定位应用数据目录"
  PendingAppUpdate* pending_update = nullptr;     // nothing: "更新运行时未初始化"
  AppUpdateGuard* update_guard = nullptr;         // nothing: nothing is ever busy
  control_center::Settings server;
  Settings settings;
  std::string running_version;
};

}  // namespace parcelory::identity::update
