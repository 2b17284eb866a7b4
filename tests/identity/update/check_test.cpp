/*
 * Tests the update check from the single rules up to the check_app_update command. The first tests
 * call the pure parts directly: manifest validation, number parsing, error shortening and the feed
 * address. The fixture tests then send the command through a real handler to a fake control center
 * and compare three results: the reply, the saved update state and the pending update. An accepted
 * offer becomes pending, while no offer, a failure, a rejection or a skipped version leaves
 * nothing pending. Background and on-demand checks differ in how they word an unreachable feed and
 * in whether they honour a skipped version.
 */
#include "identity/update/check.h"

#include "app/app_config.h"
#include "app/command_handler.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "common/text.h"
#include "support/update_feed.h"

#include <gtest/gtest.h>

namespace parcelory::identity::update {
namespace {

using nlohmann::json;

// Returns the rejection sentence, or an empty string when the offer is accepted. The defaults
// describe a running 0.30.1 with build 3001, which good_offer outranks in both version and build
// number.
std::string rejection_of(const AppUpdate& update, std::string_view current = "0.30.1", std::uint64_t build = 3001) {
  try {
    validate_update_manifest(update, current, build);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

// An offer of 0.31.0 that passes every rule.
AppUpdate good_offer() {
  // The build number and display version must agree with the version: 0.31.0 goes with 3100 and
  // "0.31". A test that changes the version alone may therefore trip a later rule than the one it
  // is after.
  return {.version = "0.31.0",
          .notes = "说明",
          .download_url = "https://updates.example/parcelory-0.31.0.tar.gz",
          .signature = "c2lnbmF0dXJl",
          .raw_json = {{"buildNumber", 3100},
                       {"displayVersion", "0.31"},
                       {"sha256", std::string(64, 'a')},
                       {"size", 1024}}};
}

TEST(UpdateManifest, AGoodOfferGivesItsValidatedFacts) {
  auto offer = good_offer();
  // Spaces are trimmed and capitals lowered before the digest is handed on, so later comparisons
  // can rely on 64 lower-case hex digits.
  offer.raw_json["sha256"] = " " + std::string(32, 'A') + std::string(32, 'f') + " ";
  offer.raw_json["displayVersion"] = " 0.31 ";
  const auto validated = validate_update_manifest(offer, "0.30.1", 3001);
  EXPECT_EQ(validated.sha256, std::string(32, 'a') + std::string(32, 'f'));
  EXPECT_EQ(validated.display_version, "0.31");
  EXPECT_EQ(validated.size, 1024u);
  EXPECT_EQ(validated.build_number, 3100u);
}

TEST(UpdateManifest, EveryRuleRefusesItsBadVariant) {
  // The leading number in a name gives the rule's place in the order of checks. "1 before 2"
  // breaks two rules at once and expects the message of the first. The rule about the running
  // version does not concern the offer, so it is checked after the loop.
  struct Case {
    const char* name;
    std::function<void(AppUpdate&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1 plain http", [](AppUpdate& u) { u.download_url = "http://updates.example/p.tar.gz"; },
       "更新安装包地址不是 HTTPS，已拒绝下载"},
      {"1 before 2", [](AppUpdate& u) { u.download_url = "ftp://x/p"; u.signature = ""; },
       "更新安装包地址不是 HTTPS，已拒绝下载"},
      {"1 no URL at all", [](AppUpdate& u) { u.download_url = "not a url"; }, "更新安装包地址不是 HTTPS，已拒绝下载"},
      {"2 blank signature", [](AppUpdate& u) { u.signature = " \n"; }, "控制中心 manifest 缺少更新签名，已拒绝下载"},
      {"4 offered version", [](AppUpdate& u) { u.version = "0.31"; }, "控制中心 manifest 版本号不是有效 SemVer，已拒绝更新"},
      {"5 same version", [](AppUpdate& u) { u.version = " 0.30.1 "; },
       "更新版本  0.30.1  不高于当前版本 0.30.1，已拒绝降级或重复安装"},
      {"5 lower version", [](AppUpdate& u) { u.version = "0.29.9"; },
       "更新版本 0.29.9 不高于当前版本 0.30.1，已拒绝降级或重复安装"},
      {"5 pre-release of the running version", [](AppUpdate& u) { u.version = "0.30.1-rc.1"; },
       "更新版本 0.30.1-rc.1 不高于当前版本 0.30.1，已拒绝降级或重复安装"},
      {"6 missing build number", [](AppUpdate& u) { u.raw_json.erase("buildNumber"); },
       "控制中心 manifest 缺少有效 buildNumber，已拒绝更新"},
      {"6 zero build number", [](AppUpdate& u) { u.raw_json["buildNumber"] = 0; },
       "控制中心 manifest 缺少有效 buildNumber，已拒绝更新"},
      {"6 fractional build number", [](AppUpdate& u) { u.raw_json["buildNumber"] = 3100.0; },
       "控制中心 manifest 缺少有效 buildNumber，已拒绝更新"},
      {"7 build number not above", [](AppUpdate& u) { u.raw_json["buildNumber"] = 3001; },
       "更新构建号 3001 不高于当前构建号 3001，已拒绝安装"},
      {"8 build number off the contract", [](AppUpdate& u) { u.raw_json["buildNumber"] = "3101"; },
       "更新构建号 3101 与版本 0.31.0 的合同公式不一致（应为 3100），已拒绝安装"},
      {"9 missing SHA-256", [](AppUpdate& u) { u.raw_json.erase("sha256"); }, "控制中心 manifest 缺少有效 SHA-256，已拒绝下载"},
      {"9 63 digits", [](AppUpdate& u) { u.raw_json["sha256"] = std::string(63, 'a'); },
       "控制中心 manifest 缺少有效 SHA-256，已拒绝下载"},
      {"9 65 digits", [](AppUpdate& u) { u.raw_json["sha256"] = std::string(65, 'a'); },
       "控制中心 manifest 缺少有效 SHA-256，已拒绝下载"},
      {"9 not hex", [](AppUpdate& u) { u.raw_json["sha256"] = std::string(63, 'a') + "g"; },
       "控制中心 manifest 缺少有效 SHA-256，已拒绝下载"},
      {"9 not a string", [](AppUpdate& u) { u.raw_json["sha256"] = 7; }, "控制中心 manifest 缺少有效 SHA-256，已拒绝下载"},
      {"10 zero size", [](AppUpdate& u) { u.raw_json["size"] = 0; }, "控制中心 manifest 缺少有效安装包大小，已拒绝下载"},
      {"10 negative size", [](AppUpdate& u) { u.raw_json["size"] = -5; }, "控制中心 manifest 缺少有效安装包大小，已拒绝下载"},
      {"11 three-part display version", [](AppUpdate& u) { u.raw_json["displayVersion"] = "0.31.0"; },
       "控制中心 manifest 的 displayVersion 与版本合同不一致（应为 0.31），已拒绝更新"},
      {"11 missing display version", [](AppUpdate& u) { u.raw_json.erase("displayVersion"); },
       "控制中心 manifest 的 displayVersion 与版本合同不一致（应为 0.31），已拒绝更新"},
  };
  for (const auto& c : cases) {
    // A fresh offer for each case, so one case's damage does not reach the next and each message
    // points at its own rule.
    auto offer = good_offer();
    c.spoil(offer);
    EXPECT_EQ(rejection_of(offer), c.message) << c.name;
  }
  // "0.30" has only two parts, so it is not valid SemVer and the check stops even though the offer
  // itself is good.
  EXPECT_EQ(rejection_of(good_offer(), "0.30"), "当前软件版本号不是有效 SemVer，已停止更新");
  // A release ranks above its own pre-release.
  auto release = good_offer();
  release.version = "0.31.0";
  // The build-number message proves that the version rule was passed: 0.31.0 ranks above
  // 0.31.0-rc.2, and only then does 3100 against 3100 fail.
  EXPECT_EQ(rejection_of(release, "0.31.0-rc.2", 3100), "更新构建号 3100 不高于当前构建号 3100，已拒绝安装");
}

TEST(UpdateManifest, UnsignedNumbersAreIntegersOrDigitTexts) {
  // The two long texts straddle the 64-bit limit: 18446744073709551615 is 2^64 - 1 and fits, while
  // one more overflows and must count as absent, not wrap to 0. A JSON 3.0 is stored as a
  // floating-point number, so it is refused although its value is whole.
  const json manifest = {{"int", 3002},     {"spaced", " 3002 "}, {"plus", "+7"},          {"fraction", 3.5},
                         {"whole_float", 3.0}, {"negative", -1},  {"negative_text", "-1"},   {"lone_plus", "+"},
                         {"empty", ""},       {"letters", "12a"}, {"overflow", "18446744073709551616"},
                         {"max", "18446744073709551615"},         {"bool", true},           {"null", nullptr}};
  EXPECT_EQ(manifest_u64(manifest, "int"), 3002u);
  EXPECT_EQ(manifest_u64(manifest, "spaced"), 3002u);
  EXPECT_EQ(manifest_u64(manifest, "plus"), 7u);
  EXPECT_EQ(manifest_u64(manifest, "max"), 18446744073709551615u);
  // "missing" is not a key of the manifest, so it covers an absent field alongside the malformed
  // ones.
  for (const char* absent : {"fraction", "whole_float", "negative", "negative_text", "lone_plus", "empty", "letters",
                             "overflow", "bool", "null", "missing"})
    EXPECT_EQ(manifest_u64(manifest, absent), std::nullopt) << absent;
}

TEST(UpdateCheck, ShortErrorTextsCollapseWhiteSpaceAndKeep160Characters) {
  // Nothing is left after trimming, so a fixed "unknown error" text stands in for an empty
  // message.
  EXPECT_EQ(concise_runtime_error(" \n\u3000 "), "未知错误");
  EXPECT_EQ(concise_runtime_error("  连接\n\n 被\t重置  "), "连接 被 重置");
  std::string long_text;
  // Each round adds two characters and a line break that collapses to one space, so 100 rounds
  // give about 300 characters, well over the limit of 160.
  for (int i = 0; i < 100; ++i) long_text += "错误\r\n";
  const auto short_text = concise_runtime_error(long_text);
  // The limit counts code points, not bytes; cutting by bytes could split one of these three-byte
  // characters.
  EXPECT_EQ(text::code_point_count(short_text), 160u);
  // Thirteen bytes: four Chinese characters of three bytes each in UTF-8, plus one space.
  EXPECT_EQ(short_text.substr(0, 13), "错误 错误");
}

TEST(UpdateCheck, TheFeedAddressNeedsAKnownArchitecture) {
  // The architecture is trimmed and matched without regard to case. The double-brace placeholders
  // stay in the address at this stage; the request seen by the fake server further down has linux,
  // x86_64 and 0.30.1 in their places.
  EXPECT_EQ(update_endpoint("https://api.example", " AMD64 "),
            "https://api.example/updates/parcelory/stable/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_THROW(update_endpoint("https://api.example", "riscv64"), CommandError);
  try {
    // The space inside the scheme makes the address invalid although the architecture is known, so
    // this error is about the address.
    update_endpoint("ht tp://api.example", "x86_64");
    ADD_FAILURE();
  } catch (const CommandError& e) {
    // rfind with position 0 is a starts-with test; only the fixed prefix is compared, because the
    // rest is the parser's own detail.
    EXPECT_EQ(std::string(e.what()).rfind("更新地址无效：", 0), 0u) << e.what();
  }
}

// The base classes are constructed before the members, so app is ready when handler binds to it.
// registry must stay declared before handler, which is built from it.
class UpdateCheckAgainstTheFeed : public ::testing::Test, public testing::UpdateFeedFixture {
 protected:
  // Goes through the command handler like a real call and blocks until the reply arrives, so the
  // state on disk can be examined straight afterwards.
  testing::Answer check(bool background) {
    return testing::call(handler, "check_app_update", {{"background", background}}).reply->wait();
  }
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};
};

TEST_F(UpdateCheckAgainstTheFeed, AnAcceptedOfferBecomesThePendingUpdate) {
  const auto release = publish("0.31.0");
  const auto answer = check(false);
  // Stops here on an error reply, whose value is a text that cannot be indexed by key as a state
  // can.
  ASSERT_TRUE(answer.ok) << answer.value;
  const auto& state = answer.value;
  EXPECT_EQ(state["phase"], "available");
  EXPECT_EQ(state["status"], "发现新版本：0.31（机器版本 0.31.0，构建 3100）");
  EXPECT_EQ(state["targetVersion"], "0.31.0");
  EXPECT_EQ(state["targetDisplayVersion"], "0.31");
  EXPECT_EQ(state["targetBuildNumber"], 3100);
  EXPECT_EQ(state["releaseNotes"], "修复若干问题");
  EXPECT_EQ(state["totalBytes"], release.package.size());
  EXPECT_EQ(state["previousVersion"], "0.30.1");
  EXPECT_EQ(state["canInstall"], true);
  // The reply and the saved state must be identical, so a later load shows what the caller was
  // told.
  EXPECT_EQ(json(to_json(load_update_state(app::updater_context(*app)))), state);

  const auto requests = control_center.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The last part of the path is the running version, not the offered one.
  EXPECT_EQ(requests[0].path, "/updates/parcelory/stable/linux/x86_64/0.30.1");
  const auto offered = pending().take();
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->version, "0.31.0");
  EXPECT_EQ(offered->download_url, control_center.server().url(testing::FakeControlCenter::kPackagePath));
  // The pending update keeps the address and signature of the offer, not just its version.
  EXPECT_EQ(offered->signature, release.signature);
}

TEST_F(UpdateCheckAgainstTheFeed, NoOfferClearsTheTargetAndThePendingUpdate) {
  // Both the pending update and the saved state start with leftovers of an earlier attempt;
  // otherwise the empty values checked below would prove nothing.
  pending().store({.version = "0.31.0"});
  auto stale = AppUpdateState::make_default(app::kVersion);
  stale.phase = "failed";
  stale.target_version = "0.31.0";
  stale.total_bytes = 5;
  stale.previous_version = "0.30.0";
  save_update_state(app::updater_context(*app), stale);

  const auto answer = check(true);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["phase"], "noUpdate");
  EXPECT_EQ(answer.value["status"], "当前已是最新版本：0.30.1");
  EXPECT_EQ(answer.value["targetVersion"], "");
  EXPECT_EQ(answer.value["previousVersion"], "");
  // An unknown size is JSON null, not 0 and not the stale 5.
  EXPECT_EQ(answer.value["totalBytes"], nullptr);
  EXPECT_FALSE(pending().take().has_value());
}

TEST_F(UpdateCheckAgainstTheFeed, AFeedThatCannotBeReachedIsQuietInTheBackground) {
  pending().store({.version = "0.31.0"});
  control_center.server().script("GET", "/updates/parcelory/stable/linux/x86_64/0.30.1",
                                 testing::FakeReply::text(502, "<html>bad gateway</html>"));
  auto answer = check(true);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["phase"], "failed");
  EXPECT_EQ(answer.value["status"], "暂时无法检查更新，寄单匣其他功能可正常使用");
  // The status stays calm for a background check, but the error field still records the precise
  // cause.
  EXPECT_EQ(answer.value["error"], "无法连接可信更新服务：更新服务返回 HTTP 502");
  EXPECT_FALSE(pending().take().has_value());

  // On demand the same failure is spelled out; an offer without a package for this platform too.
  control_center.publish_update(
      {.version = "0.31.0",
       .package = "x",
       .signature = "s",
       .manifest_patch = {{"platforms", {{"linux-x86_64", nullptr}, {"darwin-aarch64", {{"url", "https://x/p"}}}}}}});
  answer = check(false);
  EXPECT_EQ(answer.value["phase"], "failed");
  // The manifest does carry a version, but its linux-x86_64 entry is null and only another
  // platform has an address. That counts as a failed check, not as "no update", and on demand the
  // status contains the full reason.
  EXPECT_EQ(answer.value["status"], "更新失败：无法连接可信更新服务：更新清单没有 linux-x86_64 平台的安装包");
}

TEST_F(UpdateCheckAgainstTheFeed, ARejectedOfferIsAFailureEvenInTheBackground) {
  auto release = publish("0.31.0");
  release.manifest_patch = {{"displayVersion", "0.31.0"}};
  // Publishes the offer again with a three-part display version in its manifest, which breaks the
  // display-version rule while the feed itself answers normally.
  control_center.publish_update(release);
  pending().store({.version = "0.31.0"});
  const auto answer = check(true);
  EXPECT_EQ(answer.value["phase"], "failed");
  // Unlike an unreachable feed, a refused manifest keeps its exact rejection sentence without the
  // connection prefix.
  EXPECT_EQ(answer.value["error"], "控制中心 manifest 的 displayVersion 与版本合同不一致（应为 0.31），已拒绝更新");
  EXPECT_FALSE(pending().take().has_value());

  // An offer of the running version is refused, not taken as "no update".
  publish("0.30.1");
  // The fake feed does offer 0.30.1, so this goes through validation and fails the rule that the
  // version must be higher.
  EXPECT_EQ(check(false).value["error"], "更新版本 0.30.1 不高于当前版本 0.30.1，已拒绝降级或重复安装");
}

TEST_F(UpdateCheckAgainstTheFeed, OnlyABackgroundCheckHonoursTheSkippedVersion) {
  publish("0.31.0");
  auto skipped = AppUpdateState::make_default(app::kVersion);
  // The spaces check that the comparison with the offered version trims the saved text.
  skipped.skipped_version = " 0.31.0 ";
  save_update_state(app::updater_context(*app), skipped);

  auto answer = check(true);
  EXPECT_EQ(answer.value["phase"], "skipped");
  EXPECT_EQ(answer.value["status"], "已按你的选择跳过版本 0.31.0");
  EXPECT_EQ(answer.value["targetVersion"], "0.31.0");
  // A skipped offer still names its target, but it cannot be installed and nothing is left
  // pending.
  EXPECT_EQ(answer.value["canInstall"], false);
  EXPECT_FALSE(pending().take().has_value());

  answer = check(false);
  EXPECT_EQ(answer.value["phase"], "available");
  // Asking on demand overrides the skip for this check only: the saved text is kept unchanged,
  // spaces included, so later background checks can still honour it.
  EXPECT_EQ(answer.value["skippedVersion"], " 0.31.0 ");
  EXPECT_TRUE(pending().take().has_value());
}

TEST_F(UpdateCheckAgainstTheFeed, TheCommandNeedsItsFlagAndTheRuntime) {
  const auto answer = testing::call(handler, "check_app_update", json::object()).reply->wait();
  EXPECT_FALSE(answer.ok);
  // Only the start of the message is compared: it names the missing argument and the command.
  EXPECT_EQ(answer.value.get<std::string>().rfind("invalid args `background` for command `check_app_update`", 0), 0u);

  testing::TempDir other;
  // The callback removes the update services from the application, leaving a command that is
  // registered but has nothing to work with.
  const auto bare = testing::make_test_application(other.path(), [](app::Services& services) {
    services.clipboard_monitor = nullptr;
    services.pending_update = nullptr;
    services.update_guard = nullptr;
  });
  app::CommandHandler bare_handler(*bare, registry);
  const auto refused = testing::call(bare_handler, "check_app_update", {{"background", true}}).reply->wait();
  EXPECT_EQ(refused.value, "更新运行时未初始化");
  // The refusal comes before any state is saved, so no state file may appear in the data
  // directory.
  EXPECT_FALSE(std::filesystem::exists(other.path() / "app-update-state.json"));
}

}  // namespace
}  // namespace parcelory::identity::update
