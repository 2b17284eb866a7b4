/*
 * Runs the print component's client against a fake WebSocket server and checks both directions:
 * the frames and JSON that go out, and how a reply turns into a result or a CommandError sentence.
 * The fixture owns the fake and takes the connection settings from it. A test may script the
 * fake's side of a session, then calls the client and looks at the requests the fake recorded.
 * That record grows during a test, so indexes and counts depend on the order of the calls. Error
 * sentences are compared whole.
 */
#include "shipping/cloud_print.h"

#include "common/command_error.h"
#include "fakes/fake_cloud_print.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <regex>

namespace parcelory::shipping {
namespace {

using json::Json;
using testing::CloudPrintSession;
using testing::FakeCloudPrint;

// An empty string means that nothing was thrown, which lets one table hold accepted and refused
// cases. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

// The form a transport error takes when the call was a preview: the plain reason stands in the
// middle of a longer sentence. It is written out here, so a change of wording in the client fails
// the tests.
std::string wrapped(std::string_view reason) {
  return "PDF 预览未完成：" + std::string(reason) + "。本次未执行打印或重新取号，可重试预览。";
}

// A document that passes the client's checks: an id, and one content with data and a templateURL.
// Refusal cases leave parts of this out.
Json document(std::string id = "YT1001") {
  return {{"documentID", std::move(id)},
          {"contents", Json::array({{{"data", {{"recipient", "张三"}}}, {"templateURL", "https://t.example/1"}}})}};
}

// The ids differ and count up from YT1000, so a count of 3 gives YT1000, YT1001 and YT1002.
std::vector<Json> documents(std::size_t count) {
  std::vector<Json> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(document("YT" + std::to_string(1000 + i)));
  return list;
}

// A port on 127.0.0.1 that refuses connections: bound, never listening.
struct ClosedPort {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  ClosedPort() {
    // The zeroed address asks for port 0, which lets the system choose a free one. getsockname
    // writes the choice back into the same struct, so the port can be read only after both calls.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // The socket stays open until here; while it is bound, the system will not hand the port to
  // another listener.
  ~ClosedPort() { ::close(fd); }
};

// GoogleTest builds a new fixture for each test, so the recorded requests start empty. settings is
// initialised from fake and has to stay declared after it.
struct CloudPrint : ::testing::Test {
  FakeCloudPrint fake;
  Settings settings = fake.settings();

  // A reply to the request with these members added.
  static Json reply_to(const CloudPrintSession& session, Json members = Json::object()) {
    Json reply = {{"requestID", session.request()["requestID"]}, {"status", "success"}};
    // update overwrites members of the same name, so passing {"status": "FAILED"} replaces the
    // default success while the request id stays.
    reply.update(members);
    return reply;
  }
};

TEST_F(CloudPrint, StatusRequestShakesHandsAndSendsOneMaskedTextFrame) {
  const auto reply = get_status(settings);
  EXPECT_EQ(reply["version"], "6.9.1");
  const auto frames = fake.request_frames();
  ASSERT_EQ(frames.size(), 1u);
  // 0x81 is the final-frame bit 0x80 plus opcode 1 for text. The WebSocket protocol requires a
  // client to mask its frames.
  EXPECT_EQ(frames[0].first_byte, 0x81);
  EXPECT_TRUE(frames[0].masked);
  // Compact, keys in byte order, a fresh "corvane_" id.
  EXPECT_TRUE(std::regex_match(frames[0].payload,
                               std::regex(R"(\{"cmd":"getAgentInfo","requestID":"corvane_[0-9a-f]{12}4[0-9a-f]{3}","version":"1.0"\})")))
      << frames[0].payload;
  EXPECT_EQ(get_printers(settings)["printers"][1]["name"], "测试打印机 B");
  const auto requests = fake.requests();
  EXPECT_NE(requests[0]["requestID"], requests[1]["requestID"]);
}

TEST_F(CloudPrint, HandshakeRepliesAreCheckedBeforeAnythingIsSent) {
  struct Case {
    FakeCloudPrint::Handshake handshake;
    std::string error;
  };
  // An empty error marks a handshake that has to be accepted: an HTTP/1.0 answer and a header
  // exactly at the limit still are.
  const std::vector<Case> cases = {
      {FakeCloudPrint::Handshake::Upgrade, ""},
      {FakeCloudPrint::Handshake::Http10Upgrade, ""},
      {FakeCloudPrint::Handshake::ExactLimit, ""},
      {FakeCloudPrint::Handshake::NotUpgraded, "打印组件 WebSocket 握手未升级"},
      {FakeCloudPrint::Handshake::WrongAccept, "打印组件 WebSocket 握手未升级"},
      {FakeCloudPrint::Handshake::NoAccept, "打印组件 WebSocket 握手未升级"},
      {FakeCloudPrint::Handshake::Oversized, "打印组件握手头过大"},
  };
  std::size_t answered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake.set_handshake(c.handshake);
    EXPECT_EQ(error_of([&] { get_status(settings); }), c.error);
    if (c.error.empty()) ++answered;
  }
  // Three of the seven handshakes are accepted, so three requests may be recorded. One more would
  // mean that the client sent its request after a refused handshake.
  EXPECT_EQ(fake.requests().size(), answered);
}

TEST_F(CloudPrint, EveryFrameFaultHasItsSentenceWrappedOnlyForAPreview) {
  struct Case {
    std::string name;
    std::function<void(CloudPrintSession&)> send;
    std::string error;
  };
  // The first byte combines the final bit 0x80, reserved bits and an opcode: 0xC1 is final, one
  // reserved bit and text, and 0x09 is a ping without the final bit. Raw frames state their size
  // because they contain zero bytes. The 64-bit length announces 0x800001, or 8388609 bytes, one
  // more than 8 MiB, and no payload follows, so the header alone must lead to the refusal.
  const std::vector<Case> cases = {
      {"reserved bit", [](auto& s) { s.send_frame(0xC1, "{}"); }, "打印组件返回不支持的 WebSocket 帧"},
      {"masked", [](auto& s) { s.send_raw(std::string("\x81\x82\x00\x00\x00\x00{}", 8)); },
       "打印组件返回不支持的 WebSocket 帧"},
      {"64-bit length over the limit",
       [](auto& s) { s.send_raw(std::string("\x81\x7F\x00\x00\x00\x00\x00\x80\x00\x01", 10)); }, "打印组件响应过大"},
      {"fragments over the limit",
       [](auto& s) {
         // This fragment leaves 10 bytes up to 8 MiB and the next header announces 11, so the
         // limit has to apply to the sum of the fragments. Again the refused payload is never
         // sent.
         s.send_frame(0x01, std::string(8 * 1024 * 1024 - 10, 'x'));
         s.send_raw(std::string("\x80\x0B", 2));
       },
       "打印组件响应过大"},
      {"unfinished ping", [](auto& s) { s.send_frame(0x09, "p"); }, "打印组件控制帧无效"},
      {"long ping", [](auto& s) { s.send_frame(0x89, "p", 16); }, "打印组件控制帧无效"},
      {"binary", [](auto& s) { s.send_frame(0x82, "{}"); }, "打印组件返回非文本或无效分片"},
      {"reserved opcode", [](auto& s) { s.send_frame(0x83, "{}"); }, "打印组件返回非文本或无效分片"},
      {"continuation first", [](auto& s) { s.send_frame(0x80, "{}"); }, "打印组件返回非文本或无效分片"},
      {"text inside a message",
       [](auto& s) {
         // 0x01 opens a text message without ending it. What follows must be a continuation,
         // opcode 0, or a control frame; a second text frame is an error.
         s.send_frame(0x01, "{");
         s.send_frame(0x81, "}");
       },
       "打印组件返回非文本或无效分片"},
      {"close", [](auto& s) { s.send_frame(0x88, ""); }, "打印组件关闭了连接"},
      {"connection ends", [](auto& s) { s.close(); }, "打印组件关闭了连接"},
      {"not UTF-8", [](auto& s) { s.send_frame(0x81, "{\"a\":\"\xC0\xAF\"}"); }, "打印组件返回无效文本"},
  };
  for (const bool preview : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (preview ? " (preview)" : ""));
      fake.script([&](CloudPrintSession& s) { c.send(s); });
      const auto error = error_of([&] { submit_documents(settings, documents(1), "", preview, "pdf"); });
      EXPECT_EQ(error, preview ? wrapped(c.error) : c.error);
    }
  }
  // A reply that is not JSON is never wrapped.
  fake.script([](CloudPrintSession& s) { s.send_frame(0x81, "{oops"); });
  EXPECT_EQ(error_of([&] { submit_documents(settings, documents(1), "", true, "pdf"); }),
            "打印组件返回了无法识别的 JSON 响应");
}

TEST_F(CloudPrint, FragmentedReplyWithAPingBetweenIsReassembledAndThePingAnswered) {
  // Carries the pong from the fake's script to the test. get_status may return before the script
  // has read that frame, and get() waits for it.
  std::promise<std::optional<testing::WireFrame>> pong;
  fake.script([&](CloudPrintSession& s) {
    s.send_fragmented(reply_to(s, {{"version", "分片"}}).dump(), 3, "心跳");
    pong.set_value(s.read_frame());
  });
  EXPECT_EQ(get_status(settings)["version"], "分片");
  const auto answered = pong.get_future().get();
  ASSERT_TRUE(answered.has_value());
  // 0x8A is a final pong. It has to repeat the ping's payload unchanged.
  EXPECT_EQ(answered->first_byte, 0x8A);
  EXPECT_TRUE(answered->masked);
  EXPECT_EQ(answered->payload, "心跳");
}

TEST_F(CloudPrint, RequestPayloadsTakeTheirLengthForms) {
  // {"cmd":"pad","pad":"…","requestID":"corvane_…","version":"1.0"}
  const std::string shell = R"({"cmd":"pad","pad":"","requestID":"corvane_0123456789abcdef","version":"1.0"})";
  // The sizes sit on both sides of each boundary: 125 is the last that fits the 7-bit field, 65535
  // the last for the 16-bit form.
  for (const auto& [size, form] : std::vector<std::pair<std::size_t, int>>{{125, 7}, {126, 16}, {65535, 16}, {65536, 64}}) {
    SCOPED_TRACE(size);
    const Json request = {{"cmd", "pad"},
                          {"pad", std::string(size - shell.size(), 'p')},
                          {"requestID", new_request_id()},
                          {"version", "1.0"}};
    fake.script([](CloudPrintSession& s) { s.send_text({{"requestID", s.request()["requestID"]}}); });
    ws_request(settings, request, std::chrono::seconds(5));
    const auto frame = fake.request_frames().back();
    EXPECT_EQ(frame.payload.size(), size);
    EXPECT_EQ(frame.length_form, form);
    EXPECT_EQ(Json::parse(frame.payload), request);
  }
}

TEST_F(CloudPrint, RepliesAreMatchedByRequestIdThenByTaskId) {
  // Foreign replies first: another request's id with this task's id, another task's id without a
  // request id; then this task's id alone, which is accepted.
  fake.script([](CloudPrintSession& s) {
    const auto task_id = s.request()["task"]["taskID"];
    s.send_text({{"requestID", "corvane_ffffffffffffffff"}, {"taskID", task_id}, {"status", "foreign"}});
    s.send_text({{"taskID", "corvane_eeeeeeeeeeeeeeee"}, {"status", "other task"}});
    s.send_text({{"task", {{"taskID", task_id}}}, {"status", "success"}});
  });
  const auto reply = submit_documents(settings, documents(2), "打印机", false, "");
  EXPECT_EQ(reply["status"], "success");
  EXPECT_EQ(reply["taskID"], fake.requests()[0]["task"]["taskID"]) << "added from the task when missing";

  struct Case {
    Json request;
    Json reply;
    bool matches;
  };
  // A request id given as a string decides first: if it differs, an equal task id does not help,
  // and if it agrees, a different task id still refuses the reply. A request id of another type
  // counts as absent, as with 5. The outer taskID goes before the one inside task, and a number
  // there is a mismatch: 7 fails although the inner id is t1.
  const std::vector<Case> cases = {
      {{{"requestID", "r1"}}, {{"requestID", "r1"}}, true},
      {{{"requestID", "r1"}}, {{"requestID", "r2"}}, false},
      {{{"requestID", "r1"}}, {{"taskID", "t1"}}, false},
      {{{"requestID", "r1"}, {"task", {{"taskID", "t1"}}}}, {{"taskID", "t1"}}, true},
      {{{"requestID", "r1"}, {"task", {{"taskID", "t1"}}}}, {{"requestID", "r2"}, {"taskID", "t1"}}, false},
      {{{"requestID", "r1"}, {"task", {{"taskID", "t1"}}}}, {{"requestID", "r1"}, {"taskID", "t2"}}, false},
      {{{"requestID", "r1"}, {"task", {{"taskID", "t1"}}}}, {{"taskID", 7}, {"task", {{"taskID", "t1"}}}}, false},
      {{{"requestID", "r1"}, {"task", {{"taskID", "t1"}}}}, {{"requestID", 5}, {"task", {{"taskID", "t1"}}}}, true},
      {{{"requestID", "r1"}}, Json::array({"r1"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump() + " / " + c.reply.dump());
    EXPECT_EQ(reply_matches(c.request, c.reply), c.matches);
  }
}

TEST_F(CloudPrint, PreviewWaitsForItsAddressAndFailsOnAFailureStatus) {
  fake.script([](CloudPrintSession& s) {
    // This reply matches but has no address, so a preview has to read on. The next one has an
    // address and is returned, although its status reads " failed".
    s.send_text(reply_to(s, {{"status", "accepted"}}));
    s.send_text(reply_to(s, {{"status", " failed"}, {"task", {{"previewUrl", "http://127.0.0.1:1/a.pdf"}}}}));
  });
  // The type is passed with spaces around it and must reach the task trimmed.
  const auto reply = submit_documents(settings, documents(1), "忽略", true, " pdf ");
  EXPECT_EQ(reply["task"]["previewUrl"], "http://127.0.0.1:1/a.pdf");
  const auto task = fake.requests()[0]["task"];
  EXPECT_EQ(task["printer"], "") << "a preview names no printer";
  EXPECT_EQ(task["preview"], true);
  EXPECT_EQ(task["previewType"], "pdf");

  const std::string failed =
      "菜鸟云打印组件报告预览渲染失败，请在组件中检查模板、权限及错误提示；未执行真实打印";
  // A failure word counts in any of these three members and regardless of case. In printStatus one
  // bad entry is enough, even after an ok one.
  for (const auto& members : {Json{{"status", "FAILED"}}, Json{{"taskStatus", "Cancelled"}},
                              Json{{"printStatus", Json::array({{{"status", "ok"}}, {{"status", "Error"}}})}}}) {
    SCOPED_TRACE(members.dump());
    fake.script([&](CloudPrintSession& s) { s.send_text(reply_to(s, members)); });
    EXPECT_EQ(error_of([&] { submit_documents(settings, documents(1), "", true, "pdf"); }), failed);
  }
  // The same words mean nothing to a print.
  fake.script([](CloudPrintSession& s) { s.send_text(reply_to(s, {{"status", "FAILED"}})); });
  EXPECT_EQ(submit_documents(settings, documents(1), "", false, "pdf")["status"], "FAILED");
  // The call above passed "pdf", but a print's task must not carry a preview type.
  EXPECT_FALSE(fake.requests().back()["task"].contains("previewType"));
}

TEST(ReplyText, ReadsAsTheParserReadsIt) {
  const std::string long_text(100'000, 'x');
  const std::vector<std::string> same = {
      R"({"requestID":"corvane_1","pad":")" + long_text + R"("})",
      R"( {"a":1,"a":"later","b":{"a":[1,2.5,-3e2,true,null]}} )",
      "\xEF\xBB\xBF{\"k\":\"v\"}",
      R"({"\u0063md":"print","s":"line\nbreak \"quoted\" \u9762\ud834\udd1e","n":18446744073709551616})",
      R"({})",
      R"(["an array",{"requestID":"corvane_1"}])",
      R"("just a string")",
      "12",
  };
  for (const auto& text : same) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(parse_reply(text), json::parse(text));
  }
  const std::string unreadable = "打印组件返回了无法识别的 JSON 响应";
  // The 600 brackets are balanced, so depth alone can be the reason for refusing this text.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // 1e400 is well formed but lies outside the range of a double; it is refused and not turned into
  // infinity. Text after a complete value is refused too.
  for (const std::string& text : std::vector<std::string>{"", "{", R"({"a":1,})", R"({"a":"\x"})", R"({"a":1e400})",
                                                          R"({"a":1} x)", std::string(R"({"a":)") + deep + "}"}) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(error_of([&] { parse_reply(text); }), unreadable);
  }
}

TEST(PreviewAddress, IsANonBlankStringInOneOfItsThreeKeys) {
  const std::vector<std::pair<Json, bool>> cases = {
      {{{"previewURL", "http://127.0.0.1/a.pdf"}}, true},
      {{{"previewUrl", "x"}}, true},
      {{{"urls", Json::array({1, " ", "x"})}}, true},
      {{{"previewURL", " \u3000"}, {"urls", Json::array({nullptr})}}, false},
      {{{"previewURL", 5}}, false},
      {{{"urls", "x"}}, false},
      {Json::array({"x"}), false},
  };
  for (const auto& [value, matches] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(matched_response(value), matches);
  }
}

TEST_F(CloudPrint, DocumentsAreCheckedBeforeConnectingAndSentNormalised) {
  Json extra = document("  YT9  ");
  extra["extra"] = "dropped";
  extra["contents"][0]["custom"] = 1;
  const auto reply = submit_documents(settings, {extra}, "打印机 1", false, "pdf");
  const auto task = fake.requests()[0]["task"];
  // Of a document just the trimmed id and the contents are sent, so "extra" disappears. The
  // contents go out untouched, including the unknown member "custom".
  EXPECT_EQ(task["documents"], Json::array({{{"documentID", "YT9"}, {"contents", extra["contents"]}}}));
  EXPECT_EQ(task["printer"], "打印机 1");
  EXPECT_EQ(task["taskID"], reply["taskID"]);
  // The task and the request get separate ids, and replies may be matched by either.
  EXPECT_NE(task["taskID"], fake.requests()[0]["requestID"]);

  // Gives the document a valid id, so the check under test is the one on contents.
  const auto with_contents = [](Json contents) { return Json{{"documentID", "YT1"}, {"contents", std::move(contents)}}; };
  struct Case {
    std::string name;
    std::vector<Json> documents;
    std::string error;
  };
  // Data must be present and not null: 0 is accepted and the check moves on to the template, while
  // null with a blank encryptedData is refused. A bad second document refuses the batch even
  // though the first is good.
  const std::vector<Case> cases = {
      {"none", {}, "打印数据为空"},
      {"eleven", documents(11), "单个打印任务最多 10 张面单，当前 11 张"},
      {"blank id", {Json{{"documentID", " \u3000"}, {"contents", document()["contents"]}}}, "打印数据缺少单号"},
      {"not an object", {Json("YT1")}, "打印数据缺少单号"},
      {"no contents", {Json{{"documentID", "YT1"}}}, "打印数据缺少 contents（菜鸟返回的面单内容对象）"},
      {"empty contents", {with_contents(Json::array())}, "打印数据缺少 contents（菜鸟返回的面单内容对象）"},
      {"content not an object", {with_contents({"x"})}, "打印内容必须是一个对象"},
      {"empty content", {with_contents({Json::object()})}, "打印内容缺少 data / encryptedData，直接打印只会得到空白模板"},
      {"null data, blank encrypted",
       {with_contents({{{"data", nullptr}, {"encryptedData", " "}, {"templateURL", "u"}}})},
       "打印内容缺少 data / encryptedData，直接打印只会得到空白模板"},
      {"no template", {with_contents({{{"encryptedData", "e"}}})}, "打印内容缺少 templateURL"},
      {"blank template", {with_contents({{{"data", 0}, {"templateURL", " "}}})}, "打印内容缺少 templateURL"},
      {"second document bad", {document(), Json{{"documentID", ""}}}, "打印数据缺少单号"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { submit_documents(settings, c.documents, "", false, ""); }), c.error);
  }
  // The one connection belongs to the accepted batch at the top of the test.
  EXPECT_EQ(fake.connections(), 1u) << "no refused batch reached the component";
}

TEST_F(CloudPrint, TaskStatusSendsTheIdAsGivenAndRefusesABlankOne) {
  submit_documents(settings, documents(2), "", false, "");
  const auto task_id = fake.requests()[0]["task"]["taskID"].get<std::string>();
  const auto reply = get_task_status(settings, task_id);
  // A single id is still sent inside an array.
  EXPECT_EQ(fake.requests()[1]["taskID"], Json::array({task_id}));
  EXPECT_EQ(reply["printStatus"][0]["detailStatus"][1]["status"], "printed");

  EXPECT_EQ(error_of([&] { get_task_status(settings, " \t"); }), "打印任务 ID 不能为空");
  // The submission and the status query used one connection each; the blank id was refused before
  // connecting.
  EXPECT_EQ(fake.connections(), 2u);
}

// The deadline starts when the connection is made. Once the fake has the request, the client's
// clock stops until the fake has done its part (the reply delivered into the client's socket, or
// nothing), then reads the moment under test; so no wait runs on the real clock.
TEST_F(CloudPrint, ReplyDeadlineIsThreeSecondsADocumentAndTenOrTwentyFive) {
  // Three seconds for each document plus 10 for a print or 25 for a preview: 4 * 3 + 10 = 22 and 1
  // * 3 + 25 = 28.
  EXPECT_EQ(print_timeout(4, false), std::chrono::seconds(22));
  EXPECT_EQ(print_timeout(1, true), std::chrono::seconds(28));
  const auto start = std::chrono::steady_clock::now();
  std::mutex mutex;
  std::condition_variable changed;
  bool fake_done = false;
  std::chrono::steady_clock::duration later{};
  std::size_t earlier_requests = 0;
  // Until this case's request is recorded the clock reads start, which fixes the deadline at start
  // plus the limit. After that a reading blocks until done() is called and then jumps by later.
  // earlier_requests separates this request from those of previous cases, since the fake's record
  // keeps growing.
  settings.now = [&] {
    if (fake.requests().size() <= earlier_requests) return start;
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return fake_done; });
    return start + later;
  };
  const auto done = [&] {
    {
      // The flag changes under the mutex, so the wake cannot slip in between the waiter's check
      // and its sleep.
      std::lock_guard lock(mutex);
      fake_done = true;
    }
    changed.notify_all();
  };

  struct Case {
    std::size_t count;
    bool preview;
    std::chrono::milliseconds elapsed;
    bool answers;
  };
  // Each limit is tried 1 ms early and exactly on time. At 21,999 ms the reply still counts; at
  // 22,000 ms the deadline has already passed.
  const std::vector<Case> cases = {
      {4, false, std::chrono::milliseconds(21'999), true},
      {4, false, std::chrono::milliseconds(22'000), false},
      {1, true, std::chrono::milliseconds(27'999), true},
      {1, true, std::chrono::milliseconds(28'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    {
      std::lock_guard lock(mutex);
      fake_done = false;
      later = c.elapsed;
      earlier_requests = fake.requests().size();
    }
    const bool answers = c.answers;
    fake.script([&, answers](CloudPrintSession& s) {
      if (answers) {
        s.answer();
        // The clock may move only once the reply is in the client's socket. Otherwise the client,
        // with 1 ms left, could give up before the reply arrives.
        s.wait_until_delivered();
        done();
      } else {
        done();
        s.send_frame(0x8A, "");  // wakes a read begun before the request arrived
        // Keeps the connection open, so that the client reports a timeout and not a closed
        // connection.
        s.hold();
      }
    });
    const auto error = error_of([&] { submit_documents(settings, documents(c.count), "", c.preview, "pdf"); });
    const std::string timed_out = "等待打印组件响应超时";
    EXPECT_EQ(error, c.answers ? "" : c.preview ? wrapped(timed_out) : timed_out);
  }
}

TEST(CloudPrintConnection, NothingListeningGivesTheInstallMessage) {
  ClosedPort closed;
  Settings settings;
  // Only the port changes here, yet the expected message names 13528: its address is fixed text,
  // not taken from the settings.
  settings.port = closed.port;
  const std::string message = "无法连接菜鸟云打印组件，请确认已安装并启动（127.0.0.1:13528）";
  EXPECT_EQ(error_of([&] { ws_connect(settings, kProbeTimeout); }), message);
  EXPECT_EQ(error_of([&] { get_printers(settings); }), message);
  // 256 is too large for a part of an IPv4 address, so this fails as an invalid address, with a
  // sentence different from that of a refused connection.
  settings.host = "127.0.0.256";
  EXPECT_EQ(error_of([&] { ws_connect(settings, kProbeTimeout); }), "打印组件地址无效");
}

}  // namespace
}  // namespace parcelory::shipping
