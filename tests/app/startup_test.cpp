/*
 * Checks three stages of starting the program: building the application context on a thread of its
 * own, filling the services with their startup state, and constructing the Application from its
 * services. The builder and the thread starter are passed in as functions, so a test can look
 * inside the new thread or make either step fail. A failed context build comes back as an empty
 * result plus a message on the error stream; the other two stages throw std::logic_error.
 */
#include "app/startup.h"

#include "capture/clipboard_monitor.h"
#include "fakes/memory_secret_store.h"
#include "fakes/scripted_text_recognition.h"
#include "identity/update/guard.h"
#include "identity/update/pending_update.h"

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
        // Runs on the new thread and writes to locals of the test. They can be read below without
        // a lock because the call returns the finished context, so the builder is done by then.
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
  // At least, not exactly: the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(context->config.version, "0.30.1");
  EXPECT_EQ(context->package.crate_name, "parcelory");
  EXPECT_EQ(context->package.authors, "Brenmoor");
  EXPECT_EQ(context->config.identifier, "com.brenmoor.parcelory");
}

TEST(Startup, ReportsAContextThatCannotBeBuilt) {
  std::ostringstream err;
  // The body only throws, so the return type has to be written out; it would otherwise be deduced
  // as void.
  const auto context = build_context_on_thread({}, err, [](AssetTable) -> AppContext {
    throw std::invalid_argument("invalid semantic version: x");
  });
  EXPECT_FALSE(context);
  EXPECT_EQ(err.str(), "the generated application context panicked during its creation: invalid semantic version: x\n");
}

TEST(Startup, ReportsAThreadThatCannotBeCreated) {
  std::ostringstream err;
  bool built = false;
  // The last argument replaces the thread starter. It returns an error number, as pthread_create
  // does, and does not run the function it is given, so `built` stays false.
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
  Services services;
  register_startup_state(services);
  ASSERT_NE(services.clipboard_monitor, nullptr);
  ASSERT_NE(services.pending_update, nullptr);
  ASSERT_NE(services.update_guard, nullptr);
  ASSERT_NE(services.ai_session_key, nullptr);
  EXPECT_FALSE(services.ai_session_key->get());
  ASSERT_NE(services.ai_gateway_client, nullptr);
  const auto& monitor = services.clipboard_monitor->state;
  EXPECT_EQ(monitor.capture_session, "");
  EXPECT_TRUE(monitor.sender.is_null());
  EXPECT_FALSE(monitor.enabled);
  EXPECT_EQ(services.pending_update->cancel_generation, 0u);
  EXPECT_TRUE(services.update_guard->held().empty());
  // A second registration on the same services is refused rather than replacing the state already
  // there.
  EXPECT_THROW(register_startup_state(services), std::logic_error);
}

TEST(Startup, AnApplicationWithoutARequiredServiceIsNotBuilt) {
  const auto complete = [] {
    Services services{.clock = &system_clock(),
                      .ids = &random_ids(),
                      .secrets = std::make_shared<testing::MemorySecretStore>(),
                      .server = identity::control_center::Settings{},
                      .updater = identity::update::Settings{},
                      .ai = ai::Settings{},
                      .cloud_print = shipping::Settings{},
                      .text_recognition = std::make_shared<testing::ScriptedTextRecognition>()};
    return services;
  };
  // Shows that the full set is accepted, so each throw below comes from the one service taken
  // away.
  EXPECT_NO_THROW(Application{complete()});
  const std::function<void(Services&)> removals[] = {
      [](Services& s) { s.clock = nullptr; },   [](Services& s) { s.ids = nullptr; },
      [](Services& s) { s.secrets = nullptr; }, [](Services& s) { s.server.reset(); },
      [](Services& s) { s.updater.reset(); },   [](Services& s) { s.ai.reset(); },
      [](Services& s) { s.cloud_print.reset(); }, [](Services& s) { s.text_recognition.reset(); },
  };
  for (const auto& remove : removals) {
    // Rebuilt for each removal, since the previous set was moved into Application.
    auto services = complete();
    remove(services);
    EXPECT_THROW(Application{std::move(services)}, std::logic_error);
  }
}

}  // namespace
}  // namespace parcelory::app
