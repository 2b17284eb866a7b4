/*
 * Drives commands from the handler to their recorded replies, first with the real registry and
 * then with small commands registered by the tests. A call passes the window check, then the name
 * lookup, then its route, which answers before returning or later from a runtime task. The
 * recorded reply shows how often and with what a call was answered, and the update guard shows
 * whether a refused call changed anything. Other tests cover the answer text, the runtime's join
 * and the registry's checks by themselves.
 */
#include "app/command_handler.h"

#include "identity/update/guard.h"
#include "support/recording_reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace parcelory::app {
namespace {

using testing::call;

// The handler is built from references to the application and the registry, so it is declared
// last: members are constructed in this order and destroyed in reverse.
class CommandHandlerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Application> app = testing::make_test_application();
  CommandRegistry registry = build_command_registry();
  CommandHandler handler{*app, registry};

  std::vector<std::string> held_keys() { return app->update_guard()->held(); }
};

TEST_F(CommandHandlerTest, RefusesEveryWindowButMainBeforeLookingAtTheName) {
  for (const char* label : {"auto-capture", "auto-capture-stats", "Main", "main ", ""}) {
    // The unknown name proves the order of the checks. Were names looked up first, it would come
    // back as not handled instead of being refused for its window.
    for (const char* name : {"set_app_update_guard", "ocr_image", "no_such_command"}) {
      SCOPED_TRACE(std::string(label) + " " + name);
      auto [handled, reply] = call(handler, name, {{"key", "k"}, {"active", true}}, label);
      EXPECT_TRUE(handled);
      ASSERT_EQ(reply->count(), 1u);
      EXPECT_EQ(reply->wait().value, "该窗口无业务命令权限");
    }
  }
  // The arguments were valid for set_app_update_guard, so a call that slipped through would have
  // left the key \"k\" here.
  EXPECT_TRUE(held_keys().empty());
}

TEST_F(CommandHandlerTest, LooksNamesUpByExactBytes) {
  std::vector<std::string> names = {"SET_APP_UPDATE_GUARD", " set_app_update_guard", "set_app_update_guard ",
                                    "set_app_update",       "no_such_cmd",           ""};
  // A name of the table that no subsystem has built yet is not handled either.
  for (const auto& spec : kCommandTable)
    if (!registry.find(spec.name)) {
      // One such name is enough; once each name of the table is registered, the loop adds none.
      names.emplace_back(spec.name);
      break;
    }
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto [handled, reply] = call(handler, name, {{"key", "k"}, {"active", true}});
    EXPECT_FALSE(handled);
    // An unknown name leaves the reply untouched, so the code that called the handler still has to
    // answer it.
    EXPECT_EQ(reply->count(), 0u);
  }
  // The name is shown as it came, so its leading blank makes two spaces in a row.
  EXPECT_EQ(command_not_found(" ocr_image"), "Command  ocr_image not found");
  EXPECT_TRUE(held_keys().empty());
}

TEST_F(CommandHandlerTest, SetAppUpdateGuardTrimsAddsAndRemovesKeys) {
  // The key starts with an ideographic space (U+3000) and ends with an ASCII one; both must go, or
  // the later removal by the bare name would not find it.
  auto [handled, reply] = call(handler, "set_app_update_guard", {{"key", "\u3000地址识别 "}, {"active", true}});
  EXPECT_TRUE(handled);
  ASSERT_EQ(reply->count(), 1u);  // synchronous: answered before the handler returned
  EXPECT_TRUE(reply->wait().ok);
  EXPECT_EQ(reply->wait().value, nullptr);
  EXPECT_EQ(held_keys(), std::vector<std::string>{"地址识别"});
  EXPECT_EQ(identity::update::blocked_install_message(app->update_guard()), "正在处理：地址识别。请等待当前操作完成后再更新。");

  // A key of blanks alone must hold nothing: the next call removes only the named key, yet the
  // guard has to be empty afterwards.
  call(handler, "set_app_update_guard", {{"key", "   "}, {"active", true}});
  call(handler, "set_app_update_guard", {{"key", "地址识别"}, {"active", false}, {"extra", 1}});
  EXPECT_TRUE(held_keys().empty());
  EXPECT_EQ(identity::update::blocked_install_message(app->update_guard()), std::nullopt);
}

TEST_F(CommandHandlerTest, ArgumentErrorsNameTheKeyAndChangeNothing) {
  struct Case {
    nlohmann::json args;
    std::string want;
  };
  // `key` is read before `active`, so a payload lacking both complains about `key`. An array
  // counts as having no keys at all. The ten-megabyte text must be cut to 64 characters and an
  // ellipsis, which keeps the error short whatever was sent.
  const Case cases[] = {
      {nlohmann::json::object(),
       "invalid args `key` for command `set_app_update_guard`: command set_app_update_guard missing required key key"},
      {{{"key", "团队协作"}},
       "invalid args `active` for command `set_app_update_guard`: command set_app_update_guard missing required key "
       "active"},
      {{{"key", "团队协作"}, {"active", "yes"}},
       "invalid args `active` for command `set_app_update_guard`: invalid type: string \"yes\", expected a boolean"},
      {{{"key", 3}, {"active", true}},
       "invalid args `key` for command `set_app_update_guard`: invalid type: integer `3`, expected a string"},
      {{{"key", "团队协作"}, {"active", nullptr}},
       "invalid args `active` for command `set_app_update_guard`: invalid type: null, expected a boolean"},
      {{{"key", "团队协作"}, {"active", std::string(10 * 1024 * 1024, 'y')}},
       "invalid args `active` for command `set_app_update_guard`: invalid type: string \"" + std::string(64, 'y') +
           "…\", expected a boolean"},
      {nlohmann::json::array({"团队协作", true}),
       "invalid args `key` for command `set_app_update_guard`: command set_app_update_guard missing required key key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump().substr(0, 100));
    auto [handled, reply] = call(handler, "set_app_update_guard", c.args);
    EXPECT_TRUE(handled);
    ASSERT_EQ(reply->count(), 1u);
    EXPECT_FALSE(reply->wait().ok);
    EXPECT_EQ(reply->wait().value, c.want);
  }
  EXPECT_TRUE(held_keys().empty());
}

TEST_F(CommandHandlerTest, RefusesARawBytesPayload) {
  auto reply = std::make_shared<testing::RecordingReply>();
  // Raw bytes have no keys to look up, so the first argument read fails with a message of its own
  // rather than as a missing key.
  handler.handle_command({"set_app_update_guard", "main", RawBytes{1, 2, 3}, reply});
  EXPECT_EQ(reply->wait().value,
            "invalid args `key` for command `set_app_update_guard`: command set_app_update_guard expected a value for "
            "key key but the IPC call used a bytes payload");
}

// A result written as text reaches the page as it is, wrapped in the text's own memory when it
// has the room: a month's listing is a hundred megabytes that must not be copied again.
TEST(AnswerTextReply, WrapsAResultTextAsItIsAndInItsOwnRoom) {
  // Catches the finished answer by overriding `send`, so the wrapping can be tested without a
  // page.
  class Sent : public AnswerTextReply {
   public:
    std::string answer;

   private:
    void send(std::string text) override { answer = std::move(text); }
  };
  struct Case {
    const char* text;
    std::size_t room;
    const char* answer;
  };
  const Case cases[] = {
      {R"([1, "é",{"a" : null}])", 0, R"({"ok":[1, "é",{"a" : null}]})"},
      {R"([1, "é",{"a" : null}])", 200, R"({"ok":[1, "é",{"a" : null}]})"},
      {"\"\\u4e2d\"", 200, "{\"ok\":\"\\u4e2d\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    // Reserving before the assignment matters: the text is then copied into the larger buffer and
    // keeps the spare room. Wrapping needs seven more bytes, six for the opening and one for the
    // closing brace, which 200 easily covers.
    text.reserve(std::string_view(c.text).size() + c.room);
    text = c.text;
    const auto* memory = text.data();
    Sent reply;
    reply.resolve_text(std::move(text));
    EXPECT_EQ(reply.answer, c.answer);
    // An equal address proves that the buffer was moved through and extended in place. Without
    // reserved room the text may have to move, so that row checks the content only.
    if (c.room > 0) EXPECT_EQ(reply.answer.data(), memory);
  }
}

// A result value is written compactly inside the answer, invalid UTF-8 replaced as in any answer.
TEST(AnswerTextReply, WritesAResultValueInsideTheAnswer) {
  class Sent : public AnswerTextReply {
   public:
    std::string answer;

   private:
    void send(std::string text) override { answer = std::move(text); }
  };
  Sent reply;
  // The byte 0xff can never occur in UTF-8, so it stands for invalid input between valid
  // characters.
  reply.resolve(json::Json{{"items", {1, "\xff中😀", nullptr}}, {"total", 3}});
  // In ASCII: an invalid byte as the replacement character, others escaped (beyond the first
  // plane as a surrogate pair).
  EXPECT_EQ(reply.answer, R"({"ok":{"items":[1,"\ufffd\u4e2d\ud83d\ude00",null],"total":3}})");
}

// A registry of stand-in commands under real names, to observe the routes.
class RouteTest : public ::testing::Test {
 protected:
  // The registry starts empty and the tests add to it after the handler is built, so a command
  // must be found at the time of the call.
  std::unique_ptr<Application> app = testing::make_test_application();
  CommandRegistry registry;
  CommandHandler handler{*app, registry};
};

// Lets `count` parties through together; gives up after a bound that only a broken build reaches.
class StartTogether {
 public:
  explicit StartTogether(int count) : waiting_(count) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    // The count changes under the lock. The last party brings it to zero, wakes the others and
    // passes its own wait at once, since the condition already holds. A false return means that 20
    // seconds went by without all of them arriving.
    if (--waiting_ == 0) all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int waiting_;
};

TEST_F(RouteTest, AsynchronousCommandsRunTogetherAndAnswerAfterTheHandlerReturns) {
  // More calls than processors: each blocks until all of them run, as a slow network call or an
  // open dialog would hold its task.
  constexpr int kCalls = 16;
  StartTogether all_running(kCalls);
  std::promise<void> release;
  // A shared future lets all sixteen tasks wait on the one promise.
  auto released = release.get_future().share();
  registry.add_async("workspace_save", [&](CommandContext& c) {
    const auto n = c.args.required<std::int64_t>("n");
    // A runtime that ran fewer than sixteen tasks at once would leave the gate short; the error
    // then becomes the answer and fails the comparison with n * 10.
    if (!all_running.arrive_and_wait()) throw CommandError("not every call ran at once");
    released.wait();
    return nlohmann::json(n * 10);
  });

  std::vector<testing::CallResult> calls;
  for (int n = 0; n < kCalls; ++n) calls.push_back(call(handler, "workspace_save", {{"n", n}}));
  for (const auto& c : calls) {
    EXPECT_TRUE(c.handled);
    // No answer can exist yet, because a task that passed the gate is held until `release` is set
    // below. This shows that the handler returned without waiting.
    EXPECT_EQ(c.reply->count(), 0u);
  }
  release.set_value();
  for (int n = 0; n < kCalls; ++n) EXPECT_EQ(calls[n].reply->wait().value, n * 10);
  // The tasks use locals of this test by reference, so they must end before it does. Only after
  // the join is the count final, and a second answer would show.
  app->runtime().join();
  for (const auto& c : calls) EXPECT_EQ(c.reply->count(), 1u);
}

TEST_F(RouteTest, AnAbnormalBlockingStepAnswersWithTheLabelAndTaskFailure) {
  registry.add_async_no_params("clear_ai_api_key", [](CommandContext& c) -> nlohmann::json {
    // An exception other than CommandError is reported by the label alone, so \"keychain crashed\"
    // does not reach the page.
    c.app.runtime().blocking("API Key 清除", []() -> int { throw std::runtime_error("keychain crashed"); });
    return nullptr;
  });
  registry.add_async("history_database_path", [](CommandContext& c) -> nlohmann::json {
    // A CommandError from the blocking step passes through with its own text, and the label is not
    // used.
    return c.app.runtime().blocking("数据库路径读取",
                                    []() -> std::string { throw CommandError("无法定位应用数据目录"); });
  });

  registry.add_async("data_center_distinct_values", [](CommandContext& c) -> nlohmann::json {
    // Without a label, the text of the unexpected exception is appended to a general message.
    return c.app.runtime().blocking_describing_failure([]() -> int { throw std::runtime_error("disk on fire"); });
  });

  auto crashed = call(handler, "clear_ai_api_key", {{"ignored", "argument"}});
  EXPECT_EQ(crashed.reply->wait().value, "API Key 清除任务异常");
  auto unlabelled = call(handler, "data_center_distinct_values", nlohmann::json::object());
  EXPECT_EQ(unlabelled.reply->wait().value, "后台任务失败：disk on fire");
  auto failed = call(handler, "history_database_path", nlohmann::json::object());
  EXPECT_EQ(failed.reply->wait().value, "无法定位应用数据目录");
}

TEST_F(RouteTest, TheRouteWithoutParametersIgnoresTheArgumentsAndTheWindow) {
  // The command reports what it can see: an empty window label and no `x`, although the call below
  // sends one.
  registry.add_async_no_params("finance_catalog", [](CommandContext& c) -> nlohmann::json {
    return {{"window", c.window_label}, {"hasKey", c.args.optional<std::string>("x").has_value()}};
  });
  auto result = call(handler, "finance_catalog", {{"x", "y"}});
  EXPECT_EQ(result.reply->wait().value, (nlohmann::json{{"window", ""}, {"hasKey", false}}));
}

TEST(Runtime, JoinWaitsForTasksThatRunningTasksStart) {
  Runtime runtime;
  std::atomic<int> ran{0};
  // Each run starts the next before it ends, so join must also wait for tasks added after it
  // began. From 5 down to 0 that makes six runs. The tasks refer to `chain` itself, which must
  // therefore outlive them.
  std::function<void(int)> chain = [&](int left) {
    ++ran;
    if (left > 0) runtime.spawn([&chain, left] { chain(left - 1); });
  };
  runtime.spawn([&] { chain(5); });
  runtime.join();
  EXPECT_EQ(ran, 6);
}

TEST(CommandRegistry, RefusesNamesAndRoutesOutsideTheTable) {
  CommandRegistry registry;
  auto noop = [](CommandContext&) -> nlohmann::json { return nullptr; };
  // Three separate refusals: a name the table lacks, a synchronous name added by the asynchronous
  // route, and a second registration of the same name. Being logic errors, they point to a mistake
  // in the program rather than in a call.
  EXPECT_THROW(registry.add_async("not_a_command", noop), std::logic_error);
  EXPECT_THROW(registry.add_async("set_app_update_guard", noop), std::logic_error);
  registry.add_sync("set_app_update_guard", noop);
  EXPECT_THROW(registry.add_sync("set_app_update_guard", noop), std::logic_error);
}

}  // namespace
}  // namespace parcelory::app
