/*
 * Exercises the set of busy keys that holds an update installation back. A key enters it in two
 * ways: guard.set raises or lowers a flag, and scoped_update_guard returns an optional holder that
 * keeps its key until it is destroyed. The tests read the outcome through guard.held or through
 * the user-facing text, where nullopt means that nothing blocks an installation.
 */
#include "identity/update/guard.h"

#include "app/application.h"
#include "support/recording_reply.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace parcelory::identity::update {
namespace {

class UpdateGuardTest : public ::testing::Test {
 protected:
  std::unique_ptr<app::Application> app = testing::make_test_application();
  // Initialised from app, so it has to be declared after it. message() goes through app as well
  // and must not be called once a test has reset it.
  AppUpdateGuard& guard = *app->update_guard();

  std::optional<std::string> message() { return blocked_install_message(app->update_guard()); }
};

TEST_F(UpdateGuardTest, TheMessageNamesEachKeyOnceInByteOrder) {
  EXPECT_EQ(message(), std::nullopt);
  auto export_write = scoped_update_guard(app->update_guard(), "导出文件写入");
  guard.set("地址识别", true);
  // 地 (E5 9C B0) sorts before 导 (E5 AF BC), although its key was raised second.
  EXPECT_EQ(message(), "正在处理：地址识别、导出文件写入。请等待当前操作完成后再更新。");

  guard.set("导出文件写入", true);  // the interface holds it too: still named once
  // The leading space is trimmed while the inner ones stay, as the expected text shows.
  guard.set(" 面单 PDF 写入", true);
  for (const char* key : {"识别结果保存", "订单中心保存", "工作台保存", "团队协作"}) guard.set(key, true);
  EXPECT_EQ(message(),
            "正在处理：团队协作、地址识别、导出文件写入、工作台保存、订单中心保存、识别结果保存、面单 PDF "
            "写入。请等待当前操作完成后再更新。");
}

TEST_F(UpdateGuardTest, TheInterfaceFlagIsTrimmedAndHasSetBehaviour) {
  // Trimming covers the ideographic space U+3000 as well as ASCII blanks, so both calls name the
  // same key.
  guard.set(" \u3000地址识别 ", true);
  guard.set("地址识别", true);
  EXPECT_EQ(guard.held(), std::vector<std::string>{"地址识别"});
  guard.set("地址识别", false);  // one lowering ends the flag however often it was raised
  EXPECT_EQ(guard.held(), std::vector<std::string>{});
  guard.set("地址识别", false);
  // A key that is blank after trimming is ignored; otherwise the message would list an empty name.
  for (const char* blank : {"", "   ", "\u3000"}) guard.set(blank, true);
  EXPECT_EQ(message(), std::nullopt);
}

TEST_F(UpdateGuardTest, TwoWritesUnderOneLabelKeepTheKeyUntilBothHaveFinished) {
  auto first = scoped_update_guard(app->update_guard(), "工作台保存");
  auto second = scoped_update_guard(app->update_guard(), "工作台保存");
  first.reset();
  EXPECT_EQ(message(), "正在处理：工作台保存。请等待当前操作完成后再更新。");
  second.reset();
  EXPECT_EQ(message(), std::nullopt);
}

TEST_F(UpdateGuardTest, TheInterfaceAndAWriteHoldAKeyIndependently) {
  auto write = scoped_update_guard(app->update_guard(), "导出文件写入");
  guard.set("导出文件写入", true);
  guard.set("导出文件写入", false);
  EXPECT_EQ(guard.held(), std::vector<std::string>{"导出文件写入"});  // the write still runs
  guard.set("导出文件写入", true);
  write.reset();
  EXPECT_EQ(guard.held(), std::vector<std::string>{"导出文件写入"});  // the interface still reports it
  guard.set("导出文件写入", false);
  EXPECT_EQ(message(), std::nullopt);
}

TEST_F(UpdateGuardTest, AMovedGuardReleasesOnceAndABlankLabelHoldsNothing) {
  {
    auto guard_holder = scoped_update_guard(app->update_guard(), " 订单中心保存 ");
    ASSERT_TRUE(guard_holder.has_value());
    ScopedUpdateGuard moved = std::move(*guard_holder);
    // The moved-from holder must not give the key back; moved owns it until the block ends.
    guard_holder.reset();
    EXPECT_EQ(guard.held(), std::vector<std::string>{"订单中心保存"});
  }
  EXPECT_EQ(message(), std::nullopt);

  auto blank = scoped_update_guard(app->update_guard(), "  ");
  // A blank label still yields a holder, because nullopt is the answer for an absent guard.
  EXPECT_TRUE(blank.has_value());
  EXPECT_EQ(message(), std::nullopt);
}

TEST_F(UpdateGuardTest, AGuardOutlivingTheApplicationReleasesSafely) {
  auto survivor = scoped_update_guard(app->update_guard(), "面单 PDF 写入");
  app.reset();
  survivor.reset();  // the key set is shared, so this touches no freed memory
}

TEST(UpdateGuardWithoutState, NothingIsHeldAndNothingIsReported) {
  const auto bare = testing::make_test_application(std::nullopt, [](app::Services& services) {
    services.clipboard_monitor = nullptr;
    services.pending_update = nullptr;
    services.update_guard = nullptr;
  });
  EXPECT_EQ(scoped_update_guard(bare->update_guard(), "工作台保存"), std::nullopt);
  // The free functions take the pointer itself, so null is valid input: raising a flag then does
  // nothing.
  set_app_update_guard(bare->update_guard(), "地址识别", true);
  EXPECT_EQ(blocked_install_message(bare->update_guard()), std::nullopt);
}

TEST_F(UpdateGuardTest, ConcurrentHoldersOfOneKeyAllReleaseIt) {
  constexpr int kThreads = 8;
  // Lets the threads start together, so that their calls overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < 1000; ++round) {
        auto holder = scoped_update_guard(app->update_guard(), "识别结果保存");
        // Even rounds raise and odd rounds lower, so each thread's last call, in round 999, lowers
        // the flag.
        guard.set("地址识别", round % 2 == 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  guard.set("地址识别", false);
  EXPECT_EQ(message(), std::nullopt);
}

}  // namespace
}  // namespace parcelory::identity::update
