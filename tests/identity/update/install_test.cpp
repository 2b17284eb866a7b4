/*
 * Drives install_app_update against a fake control center: a check fills the pending slot, then
 * the installation downloads the package, verifies it, swaps the install folder and asks for a
 * restart. The tests compare the events sent to the callback, the saved state and the folder on
 * disk. A package that fails its signature, size or hash check loses its offer, whereas a broken
 * download, a cancel, busy work or an unpacking error keeps it for another try. Back-off delays
 * appear in waits, and on_wait decides whether one ends as cancelled.
 */
#include "identity/update/install.h"

#include "app/app_config.h"
#include "app/command_handler.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "common/digest.h"
#include "fakes/shell_fakes.h"
#include "identity/update/check.h"
#include "identity/update/package.h"
#include "support/update_feed.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace parcelory::identity::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kPackagePath = testing::FakeControlCenter::kPackagePath;

class UpdateInstall : public ::testing::Test, public testing::UpdateFeedFixture {
 protected:
  // Publishes the release and lets a check put it into the pending slot.
  testing::FakeRelease offer(std::string version = "0.31.0", std::string package = {}) {
    auto release = publish(std::move(version), std::move(package));
    const auto state = check_app_update(app::updater_context(*app), false);
    EXPECT_EQ(state.phase, "available") << state.error;
    return release;
  }
  // Takes a release built by hand, whose signature or manifest may be wrong. The check still has
  // to report it as available, so that the defect is met by the installation and not earlier.
  void offer_release(const testing::FakeRelease& release) {
    control_center.publish_update(release);
    const auto state = check_app_update(app::updater_context(*app), false);
    EXPECT_EQ(state.phase, "available") << state.error;
  }

  // Runs the installation; the events it sent, and its error (empty when it returned).
  std::string install() {
    try {
      install_app_update(app::updater_context(*app), [&](const AppUpdateEvent& e) {
        const auto event = json(to_json(e));
        events.push_back(event);
        // Whether the closing record was written before or after the interface heard of it.
        if (event["event"] == "Failed") phase_when_failed = load_update_state(app::updater_context(*app)).phase;
        // Runs inside the event callback, so a test can cancel or raise a busy key at an exact
        // step of the installation. The event is already in events by then.
        if (on_event) on_event(event);
      });
    } catch (const CommandError& e) {
      // Only CommandError becomes text; an exception of another type leaves install() and fails
      // the test.
      return e.what();
    }
    return "";
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e["event"]);
    return names;
  }
  std::vector<json> events_named(std::string_view name) const {
    std::vector<json> found;
    for (const auto& e : events)
      if (e["event"] == name) found.push_back(e);
    return found;
  }
  // Looks for the three traces of a swap: a new program, a previous-version folder and a restart.
  // Call it before a successful install in the same test, since that one leaves all three behind.
  void expect_untouched() {
    EXPECT_EQ(read(install_dir() / "parcelory"), "old program");
    EXPECT_FALSE(fs::exists(previous_version_dir(install_dir())));
    EXPECT_TRUE(restarted.empty());
  }

  // Grows over repeated install() calls; a test that looks at a second run on its own clears it
  // first.
  std::vector<json> events;
  // The phase on disk when the latest Failed event arrived. install() does not reset it, so after
  // a run without that event it still tells of an earlier one.
  std::string phase_when_failed;
  std::function<void(const json&)> on_event;
};

TEST_F(UpdateInstall, AGoodPackageIsVerifiedInstalledAndRestartedInto) {
  const auto release = offer();
  ASSERT_EQ(install(), "");

  EXPECT_EQ(read(install_dir() / "parcelory"), "#!/bin/sh\necho parcelory 0.31.0\n");
  // The link text stays relative, as packed, so it still resolves after the folder has been
  // renamed into place.
  EXPECT_EQ(fs::read_symlink(install_dir() / "lib/libparcelory.so"), "libparcelory.so.1");
  EXPECT_EQ(read(previous_version_dir(install_dir()) / "parcelory"), "old program");
  EXPECT_EQ(restarted, (std::vector<fs::path>{install_dir() / "parcelory"}));

  const auto names = event_names();
  // Six is Started, at least one Progress and the four closing events. The number of Progress
  // events depends on how the body is split into chunks, so only the two ends of the list are
  // compared.
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(names.front(), "Started");
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"Downloaded", "Verified", "Preparing", "Installing"}));
  EXPECT_EQ(events[0], (json{{"event", "Started"}, {"data", {{"contentLength", release.package.size()}}}}));
  const auto progress = events_named("Progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["data"]["downloaded"], release.package.size());
  const auto sha256 = digest::sha256_hex(release.package);
  EXPECT_EQ(events_named("Verified")[0], (json{{"event", "Verified"}, {"data", {{"sha256", sha256}}}}));

  const auto state = load_update_state(app::updater_context(*app));
  // Success leaves the phase at installing: the old process cannot know whether the restart
  // worked, and the new version settles it when it starts.
  EXPECT_EQ(state.phase, "installing");
  EXPECT_EQ(state.status, "签名和 SHA-256 校验通过，正在安装并重启");
  EXPECT_EQ(state.previous_version, "0.30.1");
  EXPECT_EQ(state.progress, 1.0);
  EXPECT_FALSE(state.can_install);
  // A completed installation uses the offer up.
  EXPECT_FALSE(pending().take().has_value());
  EXPECT_TRUE(waits.empty());
}

TEST_F(UpdateInstall, APackageOfUnannouncedLengthStartsWithTheManifestSize) {
  const auto release = offer();
  // A chunked reply carries no Content-Length, so the length in Started can only come from the
  // size in the manifest.
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::chunked_text(200, release.package));
  ASSERT_EQ(install(), "");
  EXPECT_EQ(events[0], (json{{"event", "Started"}, {"data", {{"contentLength", release.package.size()}}}}));
  EXPECT_EQ(events_named("Progress").back()["data"]["downloaded"], release.package.size());
}

TEST_F(UpdateInstall, TheNewVersionConfirmsItselfAtStartAndDropsTheOldOne) {
  // As the new version sees it: phase "installing" towards the version that now runs.
  fs::create_directories(previous_version_dir(install_dir()));
  auto state = AppUpdateState::make_default(app::kVersion);
  state.phase = "installing";
  state.target_version = "0.30.1";
  state.target_build_number = 3001;
  save_update_state(app::updater_context(*app), state);
  // Reads the saved state and compares its target with the running version. Both are 0.30.1 here,
  // so the update counts as done and the old folder may go.
  normalize_app_update_state_on_startup(app::updater_context(*app));
  EXPECT_EQ(load_update_state(app::updater_context(*app)).status, "更新已安装并完成重启，可再次检查更新");
  EXPECT_FALSE(fs::exists(previous_version_dir(install_dir())));

  // An installation that did not complete keeps the old version's folder.
  fs::create_directories(previous_version_dir(install_dir()));
  // The phase is still installing from above; only the target changes. 0.31.0 is not the running
  // 0.30.1, and that alone turns the outcome from confirmed to failed.
  state.target_version = "0.31.0";
  state.target_build_number = 3100;
  save_update_state(app::updater_context(*app), state);
  normalize_app_update_state_on_startup(app::updater_context(*app));
  EXPECT_EQ(load_update_state(app::updater_context(*app)).error, "上次安装或重启未完成，当前旧版本和用户数据保持不变");
  EXPECT_TRUE(fs::exists(previous_version_dir(install_dir())));
}

TEST_F(UpdateInstall, APackageThatFailsItsChecksIsDropped) {
  const auto package = testing::make_app_package("0.31.0");
  testing::UpdateSigningKey stranger;
  // A download that fails is recorded before Failed is sent; a package that fails its size or
  // SHA-256 check is announced first and recorded after.
  struct Case {
    const char* name;
    testing::FakeRelease release;
    std::string message;
    const char* phase_when_failed;
  };
  // The last three packages are correctly signed, so only the manifest value is at fault. The two
  // size cases take different paths: a body longer than announced is stopped while downloading and
  // counts as a failed download, phase failed; a shorter one arrives whole and is caught by the
  // later comparison, phase downloaded. The first two differ in the key: a foreign key id is
  // refused by the id, while the right key over other bytes is refused by the signature.
  const std::vector<Case> cases = {
      {"signed by another key",
       {.version = "0.31.0", .package = package, .signature = stranger.sign(package)},
       "更新签名验证失败，已拒绝安装：更新签名的密钥与可信更新公钥不符", "failed"},
      {"signature of other bytes",
       {.version = "0.31.0", .package = package, .signature = key.sign(package + "x")},
       "更新签名验证失败，已拒绝安装：更新包签名无效", "failed"},
      {"one byte shorter than announced",
       {.version = "0.31.0", .package = package, .signature = key.sign(package),
        .manifest_patch = {{"size", package.size() + 1}}},
       "更新包大小与控制中心 manifest 不一致（预期 " + std::to_string(package.size() + 1) + "，实际 " +
           std::to_string(package.size()) + "），已拒绝安装",
       "downloaded"},
      {"longer than announced",
       {.version = "0.31.0", .package = package, .signature = key.sign(package),
        .manifest_patch = {{"size", package.size() - 1}}},
       "更新签名验证失败，已拒绝安装：安装包超过更新清单声明的大小（" + std::to_string(package.size() - 1) + " 字节）",
       "failed"},
      {"wrong SHA-256",
       {.version = "0.31.0", .package = package, .signature = key.sign(package),
        .manifest_patch = {{"sha256", std::string(64, '0')}}},
       "更新包 SHA-256 与控制中心 manifest 不一致，已拒绝安装", "downloaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    offer_release(c.release);
    EXPECT_EQ(install(), c.message);
    EXPECT_EQ(phase_when_failed, c.phase_when_failed);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (json{{"event", "Failed"}, {"data", {{"message", c.message}}}}));
    // Verified is sent only after the signature, the size and the hash have all passed.
    EXPECT_TRUE(events_named("Verified").empty());
    const auto state = load_update_state(app::updater_context(*app));
    EXPECT_EQ(state.phase, "failed");
    EXPECT_EQ(state.error, c.message);
    EXPECT_EQ(state.status, "更新失败：" + c.message);
    EXPECT_FALSE(state.can_install);
    // A rejected package empties the slot, so the next install() stops with a request for a new
    // check instead of fetching the same package again.
    EXPECT_FALSE(pending().take().has_value());
    EXPECT_EQ(install(), "没有待安装更新，请先检查更新");
    expect_untouched();
  }
  // A bad signature is never retried.
  EXPECT_TRUE(waits.empty());
}

TEST_F(UpdateInstall, ADownloadCutOffTwiceSucceedsOnTheThirdAttempt) {
  const auto release = publish("0.31.0");
  ASSERT_EQ(check_app_update(app::updater_context(*app), false).phase, "available");
  // Each scripted reply answers one GET. The third request finds none left and gets the published
  // package.
  for (int i = 0; i < 2; ++i)
    control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::cut_off(200, release.package));
  std::vector<AppUpdateState> retrying_states;
  // Called once for each back-off; false means not cancelled and lets the next attempt begin. The
  // state is read here because the retrying phase has been overwritten by the time install()
  // returns.
  on_wait = [&](PendingAppUpdate&, std::uint64_t) {
    retrying_states.push_back(load_update_state(app::updater_context(*app)));
    return false;
  };

  ASSERT_EQ(install(), "");
  // The delay doubles: 2 s before the second attempt, 4 s before the third.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2s, 4s}));

  // Started, Progress..., Retrying (2 of 3), Started, Progress..., Retrying (3 of 3), Started,
  // Progress..., Downloaded, Verified, Preparing, Installing; each attempt counts from 0.
  std::vector<std::string> collapsed;
  // Skips a name only if it is Progress and the last one kept is Progress too. Started, Progress,
  // Progress, Retrying becomes Started, Progress, Retrying, which makes the list independent of
  // the number of chunks.
  for (const auto& name : event_names())
    if (collapsed.empty() || collapsed.back() != name || name != "Progress") collapsed.push_back(name);
  EXPECT_EQ(collapsed, (std::vector<std::string>{"Started", "Progress", "Retrying", "Started", "Progress", "Retrying",
                                                 "Started", "Progress", "Downloaded", "Verified", "Preparing",
                                                 "Installing"}));
  const auto retries = events_named("Retrying");
  ASSERT_EQ(retries.size(), 2u);
  // attempt is the number of the attempt about to start, not of the one that failed: the first
  // failure announces 2.
  EXPECT_EQ(retries[0]["data"], (json{{"attempt", 2}, {"maxAttempts", 3}, {"message", "安装包下载中断"}}));
  EXPECT_EQ(retries[1]["data"]["attempt"], 3);
  const auto progress = events_named("Progress");
  EXPECT_EQ(progress[0]["data"]["downloaded"], progress[0]["data"]["chunkLength"]);
  // Counts the Progress events that directly follow a Started. In each of them the running total
  // must equal the chunk's own length, which would not hold if bytes of the attempt before were
  // still counted. Three attempts give three.
  std::size_t restarts = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (events[i]["event"] == "Progress" && events[i - 1]["event"] == "Started") {
      EXPECT_EQ(events[i]["data"]["downloaded"], events[i]["data"]["chunkLength"]);
      ++restarts;
    }
  }
  EXPECT_EQ(restarts, 3u);
  EXPECT_EQ(progress.back()["data"]["downloaded"], release.package.size());

  ASSERT_EQ(retrying_states.size(), 2u);
  EXPECT_EQ(retrying_states[0].phase, "retrying");
  EXPECT_EQ(retrying_states[0].status, "更新下载中断，正在进行第 2 / 3 次安全重试");
  EXPECT_EQ(retrying_states[0].error, "安装包下载中断");
  EXPECT_EQ(retrying_states[1].status, "更新下载中断，正在进行第 3 / 3 次安全重试");
  EXPECT_EQ(load_update_state(app::updater_context(*app)).phase, "installing");
  EXPECT_EQ(control_center.server().requests_to("GET", kPackagePath).size(), 3u);
}

TEST_F(UpdateInstall, ThreeBrokenAttemptsKeepTheOfferForALaterTry) {
  const auto release = offer();
  // The failures differ so that their messages can be told apart. The second Retrying event
  // carries the 503 of attempt 2, while the final message ends with the cause of attempt 3. An
  // HTTP error status is retried just like a broken transfer.
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::cut_off(200, release.package));
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::text(503, "busy"));
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::cut_off(200, release.package));

  const std::string message = "更新下载连续 3 次失败，可稍后直接重试：安装包下载中断";
  EXPECT_EQ(install(), message);
  EXPECT_EQ(events_named("Retrying")[1]["data"]["message"], "安装包下载返回 HTTP 503");
  EXPECT_EQ(events.back(), (json{{"event", "Failed"}, {"data", {{"message", message}}}}));
  // Already interrupted when Failed arrives, so an interface that reloads the state on this event
  // sees that the offer can be installed again.
  EXPECT_EQ(phase_when_failed, "interrupted");
  const auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "interrupted");
  EXPECT_EQ(state.status, message);
  EXPECT_TRUE(state.can_install);
  expect_untouched();
  // The offer stayed: installing again needs no new check.
  EXPECT_EQ(install(), "");
}

TEST_F(UpdateInstall, ACancelDuringTheBackOffInterruptsAtOnce) {
  const auto release = offer();
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::cut_off(200, release.package));
  control_center.server().script("GET", std::string(kPackagePath), testing::FakeReply::cut_off(200, release.package));
  // The second wait (4 s) is cancelled through the command; the real wait must notice it.
  on_wait = [&](PendingAppUpdate& pending, std::uint64_t generation) {
    // The delay is added to waits before this hook runs, so the size is 1 at the first back-off,
    // which passes, and 2 at the second.
    if (waits.size() < 2) return false;
    cancel_app_update_download(app::updater_context(*app));
    // The generation was read before the cancel above, so the request counts although this wait
    // begins after it. If it were missed, the test would hang for an hour instead of passing by
    // chance.
    return cancel_requested_during_delay(pending, generation, std::chrono::hours(1));
  };

  const std::string message = "已取消更新下载，当前版本和用户数据未受影响";
  EXPECT_EQ(install(), message);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2s, 4s}));
  EXPECT_EQ(events.back(), (json{{"event", "Cancelled"}}));
  // Two attempts had started; the cancel came before the third.
  EXPECT_EQ(events_named("Started").size(), 2u);
  const auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "interrupted");
  EXPECT_EQ(state.status, message);
  EXPECT_TRUE(state.can_install);
  expect_untouched();

  // Installing again starts over from the first attempt.
  events.clear();
  waits.clear();
  // on_wait is still set, but both scripted failures are used up, so the download succeeds without
  // reaching a back-off.
  EXPECT_EQ(install(), "");
  EXPECT_EQ(events_named("Started").size(), 1u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(UpdateInstall, ACancelDuringTheDownloadIsNoticedThroughTheGeneration) {
  offer();
  on_event = [&](const json& event) {
    // Cancels on the slot itself before the body has been read. No back-off is involved, so the
    // transfer has to notice the changed generation on its own.
    if (event["event"] == "Started") pending().request_cancel();
  };
  EXPECT_EQ(install(), "已取消更新下载，当前版本和用户数据未受影响");
  EXPECT_EQ(events.back(), (json{{"event", "Cancelled"}}));
  EXPECT_TRUE(events_named("Verified").empty());
  EXPECT_EQ(load_update_state(app::updater_context(*app)).phase, "interrupted");
  expect_untouched();
  // A cancel keeps the offer, unlike a failed signature.
  EXPECT_TRUE(pending().take().has_value());
}

TEST_F(UpdateInstall, BusyWorkHoldsTheInstallationBack) {
  offer();
  guard().set("工作台保存", true);
  const std::string busy = "正在处理：工作台保存。请等待当前操作完成后再更新。";
  EXPECT_EQ(install(), busy);
  // Failed is the only event, without a Started, and no package request reached the server: the
  // busy keys are looked at before the download begins.
  EXPECT_EQ(events, (std::vector<json>{{{"event", "Failed"}, {"data", {{"message", busy}}}}}));
  EXPECT_TRUE(control_center.server().requests_to("GET", kPackagePath).empty());
  auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "interrupted");
  EXPECT_EQ(state.status, busy);
  EXPECT_TRUE(state.can_install);
  guard().set("工作台保存", false);

  // A key raised while the package downloads stops it after the download.
  events.clear();
  on_event = [&](const json& event) {
    // The keys are looked at a second time after the download. Raised at Downloaded, this one
    // stops the run before Verified, so work begun during a long transfer is not cut off by the
    // restart.
    if (event["event"] == "Downloaded") guard().set("导出文件写入", true);
  };
  EXPECT_EQ(install(), "正在处理：导出文件写入。请等待当前操作完成后再更新。");
  EXPECT_TRUE(events_named("Verified").empty());
  EXPECT_EQ(load_update_state(app::updater_context(*app)).phase, "interrupted");
  expect_untouched();
  EXPECT_TRUE(pending().take().has_value());
}

TEST_F(UpdateInstall, AnInstallerThatCannotInstallKeepsTheOldVersionAndTheOffer) {
  // Signed and matching its manifest, but unsafe to unpack.
  offer("0.31.0", testing::make_package({{.path = "parcelory", .content = "x", .mode = 0755},
                                         {.path = "../outside", .content = "x"}}));
  // The text joins the installer's own message and the reason given by the unpacker. Signature,
  // size and hash have passed by then, which is why Failed follows Installing.
  const std::string message =
      "更新安装器启动失败，当前旧版本和用户数据保持不变：安装包含有指向上级目录的路径：../outside";
  EXPECT_EQ(install(), message);
  const auto names = event_names();
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"Installing", "Failed"}));
  const auto state = load_update_state(app::updater_context(*app));
  EXPECT_EQ(state.phase, "interrupted");
  EXPECT_EQ(state.status, message);
  EXPECT_TRUE(state.can_install);
  expect_untouched();
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  // Unpacking errors count as interrupted, so the offer stays and can_install remains true.
  EXPECT_TRUE(pending().take().has_value());
}

TEST_F(UpdateInstall, NothingPendingOrARejectedOfferWritesNothing) {
  EXPECT_EQ(install(), "没有待安装更新，请先检查更新");
  // Stored directly, without a check, to put a plain http address in front of the installation.
  pending().store({.version = "0.31.0", .download_url = "http://insecure/p.tar.gz", .signature = "s"});
  EXPECT_EQ(install(), "更新安装包地址不是 HTTPS，已拒绝下载");
  // Both refusals come before the first event and before any state is saved. The second one also
  // empties the slot, as the last line of the test shows.
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "app-update-state.json"));
  EXPECT_FALSE(pending().take().has_value());
}

TEST_F(UpdateInstall, TheCommandSendsItsEventsOnThePagesChannel) {
  // Declared before the application that keeps its data here, so that the folder is removed after
  // it.
  testing::TempDir data;
  auto channels = std::make_shared<testing::RecordingChannels>();
  const auto made = testing::make_test_application(data.path(), [&](app::Services& services) {
    services.shell.channels = channels;
    services.server = control_center.settings();
    services.updater = app->updater_settings();
  });
  app::Application& shelled = *made;
  publish("0.31.0");
  // Run on shelled, the application whose command is called below; offer() checks through app and
  // so does not serve here.
  ASSERT_EQ(check_app_update(app::updater_context(shelled), false).phase, "available");

  auto registry = app::build_command_registry();
  app::CommandHandler handler(shelled, registry);
  const auto missing = testing::call(handler, "install_app_update", json::object()).reply->wait();
  // rfind with position 0 tests for a prefix, so the detail after it may change without breaking
  // the test.
  EXPECT_EQ(missing.value.get<std::string>().rfind("invalid args `onEvent` for command `install_app_update`", 0), 0u);
  const auto not_a_channel = testing::call(handler, "install_app_update", {{"onEvent", 5}}).reply->wait();
  EXPECT_EQ(not_a_channel.value.get<std::string>().rfind("invalid args `onEvent` for command `install_app_update`: ", 0),
            0u);

  // An object with the key __channel names the page's channel by number, and the events have to
  // arrive on channel 7.
  const auto answer = testing::call(handler, "install_app_update", {{"onEvent", {{"__channel", 7}}}}).reply->wait();
  ASSERT_TRUE(answer.ok) << answer.value;
  const auto messages = channels->channel(7)->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front()["event"], "Started");
  // Success has no closing event of its own; the command's answer reports it.
  EXPECT_EQ(messages.back(), (json{{"event", "Installing"}}));
}

TEST(CancelDuringDelay, EndsAtACancelAndMissesNone) {
  PendingAppUpdate pending;
  // No wait at all when the delay is over and nothing was cancelled.
  EXPECT_FALSE(cancel_requested_during_delay(pending, 0, 0ms));
  // A cancel that came before the wait began is not lost.
  pending.request_cancel();
  // The waiter passes the generation it last knew. One cancel has moved the slot past 0, so the
  // call returns at once instead of waiting an hour.
  EXPECT_TRUE(cancel_requested_during_delay(pending, 0, std::chrono::hours(1)));

  // A wake-up that is no cancel leaves the waiter waiting; the cancel after it ends the wait.
  std::atomic<bool> cancel_sent{false};
  auto waiter = std::async(std::launch::async, [&] {
    const bool cancelled = cancel_requested_during_delay(pending, 1, std::chrono::hours(1));
    // Returning true is not enough: a waiter that took a bare wake-up for a cancel would find
    // cancel_sent still false.
    return cancelled && cancel_sent.load();
  });
  // Some of these wake-ups may come before the waiter sleeps. That does no harm, since none of
  // them may end its wait.
  for (int i = 0; i < 20; ++i) {
    pending.cancel_notifier.notify_waiters();
    std::this_thread::yield();
  }
  // Has to be set before the cancel is requested; the other way round, the waiter could return in
  // between and read false.
  cancel_sent = true;
  pending.request_cancel();
  EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace parcelory::identity::update
