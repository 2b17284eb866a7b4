#include "app/startup.h"

#include "capture/clipboard_monitor.h"
#include "identity/pending_update.h"
#include "identity/update_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace parcelory::app {
namespace {

TEST(Startup, BuildsTheContextOnItsOwnThreadWithAnEightMebibyteStack) {
  std::ostringstream err;
  std::size_t stack = 0;
  std::thread::id builder_thread;
  const auto context = build_context_on_thread(
      {}, err,
      [&](AssetTable assets) {
        builder_thread = std::this_thread::get_id();
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return build_app_context(assets);
      });
  ASSERT_TRUE(context);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(builder_thread, std::this_thread::get_id());
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(context->config.version, "0.30.1");
  EXPECT_EQ(context->package.crate_name, "parcelory");
  EXPECT_EQ(context->package.authors, "Brenmoor");
  EXPECT_EQ(context->config.identifier, "com.brenmoor.parcelory");
}

TEST(Startup, ReportsAContextThatCannotBeBuilt) {
  std::ostringstream err;
  const auto context = build_context_on_thread({}, err, [](AssetTable) -> AppContext {
    throw std::invalid_argument("invalid semantic version: x");
  });
  EXPECT_FALSE(context);
  EXPECT_EQ(err.str(), "the generated application context panicked during its creation: invalid semantic version: x\n");
}

TEST(Startup, ReportsAThreadThatCannotBeCreated) {
  std::ostringstream err;
  bool built = false;
  const auto context = build_context_on_thread(
      {}, err,
      [&](AssetTable assets) {
        built = true;
        return build_app_context(assets);
      },
      [](std::size_t, std::function<void()>) { return EAGAIN; });
  EXPECT_FALSE(context);
  EXPECT_FALSE(built);
  EXPECT_TRUE(err.str().starts_with("unable to create thread with 8MiB stack: ")) << err.str();
}

TEST(Startup, RegistersTheThreeStateObjectsEmpty) {
  Application app(std::nullopt, shell::Services{});
  register_startup_state(app);
  ASSERT_NE(app.try_state<clipboard_monitor::Monitor>(), nullptr);
  ASSERT_NE(app.try_state<updater::PendingAppUpdate>(), nullptr);
  ASSERT_NE(app.try_state<updater::AppUpdateGuard>(), nullptr);
  const auto& monitor = app.try_state<clipboard_monitor::Monitor>()->state;
  EXPECT_EQ(monitor.capture_session, "");
  EXPECT_TRUE(monitor.sender.is_null());
  EXPECT_FALSE(monitor.enabled);
  EXPECT_EQ(app.try_state<updater::PendingAppUpdate>()->cancel_generation, 0u);
  EXPECT_TRUE(app.try_state<updater::AppUpdateGuard>()->held().empty());
  EXPECT_THROW(register_startup_state(app), std::logic_error);
}

}  // namespace
}  // namespace parcelory::app
