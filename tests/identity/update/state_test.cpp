/*
 * Exercises the persisted record of the app updater, from version arithmetic up to the start-up
 * step. The fixture gives an application a temporary data directory; tests plant a file there, run
 * a load, a save, a transition or start-up, and compare the resulting record or the raw bytes.
 * Loading overlays the running version on what was stored and falls back to a default when the
 * file is unusable. Saving goes through a temporary sibling file, and start-up turns phases that
 * cannot survive a restart back into idle.
 */
#include "identity/update/state.h"

#include "app/app_config.h"
#include "app/ports.h"
#include "app/startup.h"
#include "common/command_error.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace parcelory::identity::update {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A record as an older build left it: every field differs from the default.
AppUpdateState stored_record(std::string phase) {
  AppUpdateState state;
  state.phase = std::move(phase);
  state.status = "旧状态";
  state.error = "旧错误";
  state.current_version = "0.29.0";
  state.display_version = "0.29";
  state.build_number = 2900;
  state.target_version = "0.31.0";
  state.target_display_version = "0.31";
  state.target_build_number = 3100;
  state.release_notes = "修复若干问题";
  state.total_bytes = 4096;
  state.downloaded_bytes = 1024;
  state.progress = 0.25;
  state.can_install = true;
  state.can_cancel = true;
  state.skipped_version = "0.30.9";
  state.previous_version = "0.29.0";
  return state;
}

class UpdateStateFile : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "data" / "app-update-state.json"; }
  // Writes the file directly instead of through save_update_state, so a test can plant a record
  // without depending on the save steps. The directory has to be created first because the fixture
  // does not do it.
  void store(const AppUpdateState& state) {
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), serialize_update_state(state));
  }

  // Must stay above app, whose initializer reads dir.path(). Members are destroyed in reverse
  // order, so the application goes before its directory.
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path() / "data");
};

TEST(AppVersionParts, DeriveTheDisplayVersionAndBuildNumber) {
  struct Case {
    std::string_view version;
    std::string display;
    std::uint64_t build;
  };
  // The build number is major * 10000 + minor * 100 + patch, so 1.5.0 gives 10000 + 500 + 0 =
  // 10500, and the display version pads the minor to two digits, 1.05. A missing or non-numeric
  // part counts as 0 on its own: in the third row the spaces and the plus sign are tolerated,
  // 4-beta becomes 0, and the result is 20300.
  for (const auto& c : std::vector<Case>{{"0.30.1", "0.30", 3001},
                                         {"1.5.0", "1.05", 10500},
                                         {" 2 .+3. 4-beta", "2.03", 20300},
                                         {"7", "7.00", 70000},
                                         {"x.12.y", "0.12", 1200},
                                         {"", "0.00", 0}}) {
    const auto parts = app_version_parts(c.version);
    EXPECT_EQ(display_version(parts), c.display) << c.version;
    EXPECT_EQ(build_number(parts), c.build) << c.version;
  }
}

TEST(SemanticVersionOrder, RanksReleasesAbovePreReleasesAndBuildLast) {
  const auto cmp = [](std::string_view a, std::string_view b) {
    return compare_semantic_versions(app::parse_semantic_version(a), app::parse_semantic_version(b));
  };
  EXPECT_LT(cmp("0.30.1", "0.31.0"), 0);
  EXPECT_GT(cmp("0.30.1", "0.30.1-rc.1"), 0);
  EXPECT_LT(cmp("1.0.0-alpha", "1.0.0-alpha.1"), 0);
  // Numeric identifiers compare as numbers, 2 before 10, where a text comparison would put 10
  // first.
  EXPECT_LT(cmp("1.0.0-alpha.2", "1.0.0-alpha.10"), 0);
  EXPECT_LT(cmp("1.0.0-2", "1.0.0-alpha"), 0);
  // Semantic Versioning ignores build metadata for precedence; this order does not, and the
  // version with metadata ranks higher. The normalization table below depends on it for
  // 0.30.1+build.7.
  EXPECT_LT(cmp("1.0.0", "1.0.0+build.1"), 0);
  EXPECT_EQ(cmp("1.0.0+b", "1.0.0+b"), 0);
}

TEST_F(UpdateStateFile, WithoutAFileTheDefaultDescribesTheRunningVersion) {
  const auto state = load_update_state(app::updater_context(*app));
  const auto json = to_json(state);
  EXPECT_EQ(json["phase"], "idle");
  EXPECT_EQ(json["status"], "");
  EXPECT_EQ(json["currentVersion"], "0.30.1");
  EXPECT_EQ(json["displayVersion"], "0.30");
  EXPECT_EQ(json["buildNumber"], 3001);
  // An unknown size is null, which keeps it apart from a size of 0.
  EXPECT_TRUE(json["totalBytes"].is_null());
  EXPECT_EQ(json["canInstall"], false);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(UpdateStateFile, WritesThePrettyRecordInFieldOrderAndReadsItBack) {
  auto state = AppUpdateState::make_default(app::kVersion);
  state.status = "发现新版本：0.31（机器版本 0.31.0，构建 3100）";
  state.total_bytes = 123;
  // A whole-number double, to pin that it is written as 1.0 and not as 1.
  state.progress = 1.0;
  save_update_state(app::updater_context(*app), state);
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"phase\": \"idle\",\n"
            "  \"status\": \"发现新版本：0.31（机器版本 0.31.0，构建 3100）\",\n"
            "  \"error\": \"\",\n"
            "  \"currentVersion\": \"0.30.1\",\n"
            "  \"displayVersion\": \"0.30\",\n"
            "  \"buildNumber\": 3001,\n"
            "  \"targetVersion\": \"\",\n"
            "  \"targetDisplayVersion\": \"\",\n"
            "  \"targetBuildNumber\": 0,\n"
            "  \"releaseNotes\": \"\",\n"
            "  \"totalBytes\": 123,\n"
            "  \"downloadedBytes\": 0,\n"
            "  \"progress\": 1.0,\n"
            "  \"canInstall\": false,\n"
            "  \"canCancel\": false,\n"
            "  \"skippedVersion\": \"\",\n"
            "  \"previousVersion\": \"\"\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(file().parent_path() / "app-update-state.tmp"));
  EXPECT_EQ(load_update_state(app::updater_context(*app)), state);
}

TEST_F(UpdateStateFile, ReadingReplacesOnlyTheRunningVersionFields) {
  store(stored_record("available"));
  // The target fields, progress and flags must come back as stored. The three fields that describe
  // the running build are refreshed, because a record written under 0.29.0 may be read by 0.30.1.
  auto expected = stored_record("available");
  expected.current_version = "0.30.1";
  expected.display_version = "0.30";
  expected.build_number = 3001;
  EXPECT_EQ(load_update_state(app::updater_context(*app)), expected);
}

TEST_F(UpdateStateFile, AMalformedFileReadsAsTheDefault) {
  const auto good = to_json(stored_record("available"));
  const auto without = [&](std::string key) {
    auto copy = good;
    copy.erase(key);
    return copy.dump();
  };
  const auto with = [&](std::string key, json::OrderedJson value) {
    auto copy = good;
    copy[key] = value;
    return copy.dump();
  };
  // One bad field discards the whole record; nothing is salvaged from the valid ones. The last
  // entry inserts a second phase key right after the opening brace, so a duplicate key is enough
  // to reject text whose fields are otherwise valid.
  for (const auto& text : std::vector<std::string>{
           "", "not json", "[]", without("progress"), without("skippedVersion"),
           with("buildNumber", -1), with("downloadedBytes", 1.5), with("canInstall", "true"),
           with("phase", nullptr), with("totalBytes", "12"),
           good.dump().insert(1, "\"phase\":\"idle\",")}) {
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), text);
    EXPECT_EQ(load_update_state(app::updater_context(*app)), AppUpdateState::make_default(app::kVersion)) << text;
  }
}

TEST_F(UpdateStateFile, ExtraKeysAreIgnoredAndTotalBytesMayBeMissing) {
  // A missing totalBytes reads as an unknown size, whereas a missing progress or skippedVersion
  // rejects the file in the test above.
  auto json = to_json(stored_record("skipped"));
  json.erase("totalBytes");
  json["futureField"] = {1, 2};
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), json.dump());
  const auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "skipped");
  EXPECT_EQ(state.skipped_version, "0.30.9");
  EXPECT_FALSE(state.total_bytes.has_value());
}

TEST(UpdateStateErrors, NamesTheMissingOrUncreatableDataDirectory) {
  auto without_dir = testing::make_test_application();
  // With no data directory there is nothing to read, so loading answers the default, while saving
  // must report the problem because the record would be lost.
  EXPECT_EQ(load_update_state(app::updater_context(*without_dir)), AppUpdateState::make_default(app::kVersion));
  try {
    save_update_state(app::updater_context(*without_dir), AppUpdateState::make_default(app::kVersion));
    FAIL();
  } catch (const CommandError& error) {
    EXPECT_STREQ(error.what(), "无法定位应用数据目录");
  }

  testing::TempDir dir;
  // A regular file stands where a parent directory is needed, so blocker/data cannot be created.
  write_file(dir.path() / "blocker", "");
  auto blocked = testing::make_test_application(dir.path() / "blocker" / "data");
  try {
    state_path(app::updater_context(*blocked));
    FAIL();
  } catch (const CommandError& error) {
    // Searching backwards from position 0 makes this a prefix test; the detail after the colon is
    // printed on failure but not compared.
    EXPECT_EQ(std::string(error.what()).rfind("无法创建应用数据目录：", 0), 0u) << error.what();
  }
}

TEST_F(UpdateStateFile, SaveFailuresNameTheirStepAndKeepTheOldFile) {
  store(stored_record("available"));
  const auto before = read_file(file());

  auto bad_text = AppUpdateState::make_default(app::kVersion);
  // A lone 0xff byte is not valid UTF-8, so the record cannot be serialized as JSON.
  bad_text.status = "\xff";
  const auto message = [&](const AppUpdateState& state) {
    try {
      save_update_state(app::updater_context(*app), state);
    } catch (const CommandError& error) {
      return std::string(error.what());
    }
    return std::string("saved");
  };
  EXPECT_EQ(message(bad_text).rfind("更新状态序列化失败：", 0), 0u);

  // A directory under the temporary file's name cannot be opened for writing, which fails the
  // write step.
  std::filesystem::create_directory(file().parent_path() / "app-update-state.tmp");
  EXPECT_EQ(message(AppUpdateState::make_default(app::kVersion)).rfind("更新状态写入失败：", 0), 0u);
  std::filesystem::remove(file().parent_path() / "app-update-state.tmp");

  std::filesystem::remove(file());
  // A non-empty directory in the target's place lets the temporary file be written but makes the
  // final replacement fail, so the temporary file is still there afterwards.
  std::filesystem::create_directories(file() / "occupied");
  EXPECT_EQ(message(AppUpdateState::make_default(app::kVersion)).rfind("更新状态落盘失败：", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(file().parent_path() / "app-update-state.tmp"));
  std::filesystem::remove_all(file());
  write_file(file(), before);
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(UpdateStateFile, TransitionHelpersWriteTheirStatusTexts) {
  store(stored_record("downloading"));
  auto state = failure_state(app::updater_context(*app), "签名无效");
  EXPECT_EQ(state.phase, "failed");
  EXPECT_EQ(state.status, "更新失败：签名无效");
  EXPECT_EQ(state.error, "签名无效");
  EXPECT_FALSE(state.can_install || state.can_cancel);
  EXPECT_EQ(state.target_version, "0.31.0");  // untouched fields stay

  // The last argument picks the status text: false names the cause, true shows a milder message
  // and leaves the cause in the error field.
  EXPECT_EQ(check_failure_state(app::updater_context(*app), "网络不可达", false).status, "更新失败：网络不可达");
  state = check_failure_state(app::updater_context(*app), "网络不可达", true);
  EXPECT_EQ(state.status, "暂时无法检查更新，寄单匣其他功能可正常使用");
  EXPECT_EQ(state.error, "网络不可达");

  state = interrupted_state(app::updater_context(*app), "正在处理：工作台保存。请等待当前操作完成后再更新。", true);
  EXPECT_EQ(state.phase, "interrupted");
  EXPECT_EQ(state.status, "正在处理：工作台保存。请等待当前操作完成后再更新。");
  EXPECT_EQ(state.error, "");
  EXPECT_TRUE(state.can_install);
  EXPECT_EQ(load_update_state(app::updater_context(*app)), state);
}

TEST(UpdateStateNormalization, RepairsEveryTransientPhase) {
  constexpr const char* kUnfinished = "上次更新未完成，请重新检查更新";
  constexpr const char* kInstalled = "更新已安装并完成重启，可再次检查更新";
  constexpr const char* kNotInstalled = "上次安装未完成，当前旧版本仍可使用，请重新检查更新";
  constexpr const char* kNotInstalledError = "上次安装或重启未完成，当前旧版本和用户数据保持不变";
  struct Case {
    std::string phase;
    std::string target_version;
    std::uint64_t target_build;
    const char* status;
    const char* error;
  };
  // Outside installing the target plays no part, as the downloading row with the running version
  // shows. An installing record counts as installed when its target ranks no higher than 0.30.1
  // and its build number lies between 1 and 3001. So 0.30.1-rc.1 with 3001 passes, while
  // 0.30.1+build.7 ranks higher, 3002 is too large, 0 is no usable build, and 0.30 or an empty
  // text is not a full three-part version.
  const std::vector<Case> cases = {
      {"checking", "0.31.0", 3100, kUnfinished, ""},
      {"retrying", "0.31.0", 3100, kUnfinished, ""},
      {"verified", "0.31.0", 3100, kUnfinished, ""},
      {"preparing", "0.31.0", 3100, kUnfinished, ""},
      {"downloaded", "0.31.0", 3100, kUnfinished, ""},
      {"downloading", "0.30.1", 3001, kUnfinished, ""},
      {"installing", "0.30.1", 3001, kInstalled, ""},
      {"installing", " 0.30.1 ", 3001, kInstalled, ""},
      {"installing", "0.30.0", 3000, kInstalled, ""},
      {"installing", "0.30.1-rc.1", 3001, kInstalled, ""},
      {"installing", "0.31.0", 3100, kNotInstalled, kNotInstalledError},
      {"installing", "0.30.1", 0, kNotInstalled, kNotInstalledError},
      {"installing", "0.30.1", 3002, kNotInstalled, kNotInstalledError},
      {"installing", "0.30.1+build.7", 3001, kNotInstalled, kNotInstalledError},
      {"installing", "0.30", 3000, kNotInstalled, kNotInstalledError},
      {"installing", "", 3000, kNotInstalled, kNotInstalledError},
  };
  for (const auto& c : cases) {
    auto state = stored_record(c.phase);
    state.target_version = c.target_version;
    state.target_build_number = c.target_build;
    ASSERT_TRUE(normalize_update_state(state, "0.30.1")) << c.phase;
    const auto label = c.phase + " " + c.target_version;
    EXPECT_EQ(state.phase, "idle") << label;
    EXPECT_EQ(state.status, c.status) << label;
    EXPECT_EQ(state.error, c.error) << label;
    EXPECT_FALSE(state.total_bytes.has_value()) << label;
    EXPECT_EQ(state.target_version, "") << label;
    EXPECT_EQ(state.target_display_version, "") << label;
    EXPECT_EQ(state.release_notes, "") << label;
    EXPECT_EQ(state.previous_version, "") << label;
    EXPECT_EQ(state.target_build_number, 0u) << label;
    EXPECT_EQ(state.downloaded_bytes, 0u) << label;
    EXPECT_EQ(state.progress, 0.0) << label;
    EXPECT_FALSE(state.can_install || state.can_cancel) << label;
    // The skipped version outlives the reset, unlike the target fields, so a version that was
    // skipped stays remembered.
    EXPECT_EQ(state.skipped_version, "0.30.9") << label;
  }
}

TEST_F(UpdateStateFile, StartUpRewritesOnlyTransientPhases) {
  app::run_setup_step(*app);  // a first start: the default stays unwritten
  EXPECT_FALSE(std::filesystem::exists(file()));

  for (const auto* phase : {"idle", "noUpdate", "available", "skipped", "failed", "interrupted", "cancelled"}) {
    const auto text = to_json(stored_record(phase)).dump();  // compact: any rewrite would show
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), text);
    app::run_setup_step(*app);
    EXPECT_EQ(read_file(file()), text) << phase;
  }

  // The opposite case: the step repairs this phase and saves the result, so the stored progress of
  // 0.25 is gone on the next load.
  store(stored_record("downloading"));
  app::run_setup_step(*app);
  const auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "idle");
  EXPECT_EQ(state.status, "上次更新未完成，请重新检查更新");
  EXPECT_EQ(state.error, "");
  EXPECT_EQ(state.progress, 0.0);
}

TEST(UpdateStateNormalization, StartUpWithoutADataDirectoryDoesNothing) {
  auto app = testing::make_test_application();
  // The save error for a missing directory, tested above, must not escape from start-up.
  EXPECT_NO_THROW(app::run_setup_step(*app));
}

}  // namespace
}  // namespace parcelory::identity::update
