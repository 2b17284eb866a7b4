/*
 * Drives the cloud-print commands through a command handler, with fakes in place of the print
 * component, the server of preview PDFs and the file dialogs. A test calls a command by name with
 * JSON arguments and compares the answer, a value or an error text, with what the fake component
 * received or with what lies on disk. The fixture builds the application from settings that point
 * at the fake, and a test that alters them has to build again before the change counts. The cases
 * cover probing, printing, refusals made before connecting, previews that block, and reading and
 * saving a preview PDF.
 */
#include "app/application.h"
#include "app/command_handler.h"
#include "fakes/fake_cloud_print.h"
#include "fakes/fake_preview_pdf.h"
#include "fakes/shell_fakes.h"
#include "identity/update/guard.h"
#include "platform/files.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <utility>

namespace parcelory::shipping {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CloudPrintSession;
using testing::FakeCloudPrint;

// Only the ID varies, so tests tell documents apart by it; the contents array holds one fixed
// entry.
Json document(std::string id) {
  return {{"documentID", std::move(id)},
          {"contents", Json::array({{{"encryptedData", "密文"}, {"templateURL", "https://t.example/1"}}})}};
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Members are destroyed in reverse order, so the handler goes before the application and registry
// it was built from, and the application before the fakes it talks to.
struct CloudPrintCommands : ::testing::Test {
  testing::TempDir dir;
  FakeCloudPrint fake;
  testing::FakePreviewPdf pdf;
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  // The fixture's own settings: a test may change the port or the clock here, then calls build()
  // to get an application that uses them.
  Settings settings = fake.settings();
  std::unique_ptr<app::Application> app;
  app::CommandRegistry registry = app::build_command_registry();
  std::unique_ptr<app::CommandHandler> handler;

  void SetUp() override { build(); }
  void build() {
    app = testing::make_test_application(dir.path() / "data", [&](app::Services& services) {
      services.cloud_print = settings;
      services.shell.dialogs = dialogs;
    });
    handler = std::make_unique<app::CommandHandler>(*app, registry);
  }

  // Returns without waiting for the answer, so a test can have several commands pending at once;
  // call() is the same followed by wait().
  std::shared_ptr<testing::RecordingReply> start(const std::string& name, Json args = Json::object()) {
    return testing::call(*handler, name, std::move(args)).reply;
  }
  testing::Answer call(const std::string& name, Json args = Json::object()) { return start(name, std::move(args))->wait(); }
};

// First against the fake component, then against a port where a connection is refused: detection
// turns that into a plain false, the status command into a sentence for the user.
TEST_F(CloudPrintCommands, StatusCommandsPassTheComponentsRepliesOn) {
  EXPECT_EQ(call("cainiao_print_detect").value, (Json{{"connected", true}}));
  const auto status = call("cainiao_print_get_status");
  ASSERT_TRUE(status.ok) << status.value;
  EXPECT_EQ(status.value["version"], "6.9.1");
  EXPECT_EQ(call("cainiao_print_get_printers").value["printers"][0]["name"], "测试打印机 A");

  // Nothing listening: the probe answers false, never an error.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind() lets the system pick a free one, which getsockname() then
  // reads back. Without listen() connections to it are refused, and keeping the socket open until
  // the end stops another process from taking the port meanwhile.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  settings.port = ntohs(address.sin_port);
  build();
  const auto detect = call("cainiao_print_detect");
  EXPECT_TRUE(detect.ok);
  EXPECT_EQ(detect.value, (Json{{"connected", false}}));
  // The sentence names port 13528 although the settings now hold the port picked above: the text
  // does not follow the settings.
  EXPECT_EQ(call("cainiao_print_get_status").value, "无法连接菜鸟云打印组件，请确认已安装并启动（127.0.0.1:13528）");
  ::close(fd);
}

TEST_F(CloudPrintCommands, PrintCommandsSendThePrinterAndPreviewTheirArgumentsSay) {
  struct Case {
    std::string command;
    Json args;
    std::string printer;
    bool preview;
  };
  // A missing printer and a null one both go out as an empty name. The preview command also sends
  // an empty name, even though its arguments give a printer.
  const std::vector<Case> cases = {
      {"cainiao_print_documents", {{"documents", {document("A1"), document("A2")}}}, "", false},
      {"cainiao_print_documents", {{"documents", {document("A1")}}, {"printer", nullptr}}, "", false},
      {"cainiao_print_documents", {{"documents", {document("A1")}}, {"printer", "仓库打印机"}}, "仓库打印机", false},
      {"cainiao_print_waybill", {{"document", document("A1")}, {"printer", "仓库打印机"}}, "仓库打印机", false},
      {"cainiao_print_preview_documents", {{"documents", {document("A1")}}, {"printer", "忽略"}}, "", true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.args.dump());
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.ok) << answer.value;
    // Requests are matched to cases by position, so this relies on one request per command: an
    // extra one would shift all later comparisons.
    const auto task = fake.requests().at(i)["task"];
    EXPECT_EQ(task["printer"], c.printer);
    EXPECT_EQ(task["preview"], c.preview);
    // The previewType key must be absent from a real print task, not merely empty.
    EXPECT_EQ(task.contains("previewType"), c.preview);
    // The caller gets the same task ID the component was sent, which is what makes the later
    // status query possible.
    EXPECT_EQ(answer.value["taskID"], task["taskID"]);
    if (c.preview) {
      EXPECT_EQ(answer.value["previewURL"], "http://127.0.0.1:9/preview/" + task["taskID"].get<std::string>() + ".pdf");
    }
  }
  // Request 3 came from the waybill command, which takes a single document and sends it as a list
  // of one.
  EXPECT_EQ(fake.requests()[3]["task"]["documents"].size(), 1u);

  // Task 0 carried A1 and A2, so the second entry of its status details must be A2.
  const auto task_id = fake.requests()[0]["task"]["taskID"].get<std::string>();
  const auto status = call("cainiao_print_get_task_status", {{"taskId", task_id}});
  EXPECT_EQ(status.value["printStatus"][0]["detailStatus"][1]["documentID"], "A2");
}

// Arguments are checked before connecting. The cases cover a blank task ID, too many documents,
// none at all, a missing key, a wrong type and a document without contents.
TEST_F(CloudPrintCommands, RefusedCallsNeverReachTheComponent) {
  // One more than the ten a task may hold; the error text repeats the actual count.
  std::vector<Json> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(document("A" + std::to_string(i)));
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cainiao_print_get_task_status", {{"taskId", "  "}}, "打印任务 ID 不能为空"},
      {"cainiao_print_documents", {{"documents", eleven}}, "单个打印任务最多 10 张面单，当前 11 张"},
      {"cainiao_print_preview_documents", {{"documents", Json::array()}}, "打印数据为空"},
      {"cainiao_print_documents", Json::object(),
       "invalid args `documents` for command `cainiao_print_documents`: command cainiao_print_documents missing "
       "required key documents"},
      {"cainiao_print_documents", {{"documents", {document("A1")}}, {"printer", 3}},
       "invalid args `printer` for command `cainiao_print_documents`: invalid type: integer `3`, expected a string"},
      {"cainiao_print_waybill", {{"document", {{"documentID", "A1"}}}}, "打印数据缺少 contents（菜鸟返回的面单内容对象）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  // Counts connections rather than requests, so even a connection opened and dropped unused would
  // fail the test.
  EXPECT_EQ(fake.connections(), 0u);
}

// A preview may wait on the component for half a minute: eight of them at once must leave the
// database work of other commands running.
TEST_F(CloudPrintCommands, WorkspaceSaveCompletesWhileEightPreviewsWaitOnASilentComponent) {
  // Each exchange fixes its deadline at its first reading of the clock, on its own thread; every
  // later reading is a day earlier, so no wait of this test can run out.
  const auto fixed = std::chrono::steady_clock::now();
  // With a limit of 30 seconds, for example, the deadline is fixed + 30 s while later readings
  // give fixed - 24 h, which leaves a day and 30 seconds to wait. The flag is thread_local because
  // the previews run at the same time and each thread needs its own first reading.
  settings.now = [fixed] {
    thread_local bool deadline_fixed = false;
    return std::exchange(deadline_fixed, true) ? fixed - std::chrono::hours(24) : fixed;
  };
  // SetUp() has already built an application with the ordinary clock; this one gets the clock
  // above.
  build();
  fake.on_request([](CloudPrintSession& session) { session.hold(); });
  // A failed ASSERT leaves the test body early. The destructor then still lets the held sessions
  // go, which the stopped clock would otherwise leave waiting. On the normal path release() runs
  // twice.
  struct ReleaseAtTheEnd {
    FakeCloudPrint& fake;
    ~ReleaseAtTheEnd() { fake.release(); }
  } release_at_the_end{fake};
  std::vector<std::shared_ptr<testing::RecordingReply>> previews;
  for (int i = 0; i < 8; ++i)
    previews.push_back(start("cainiao_print_preview_documents", {{"documents", {document("P" + std::to_string(i))}}}));
  // All eight previews must have reached the component before the save starts; otherwise the save
  // could slip in ahead of them and the test would show nothing.
  ASSERT_TRUE(fake.wait_for_requests(8));

  const Json workspace = {{"sourceText", "消息"}, {"records", Json::array({{{"id", "r1"}, {"recipientName", "张三"}}})},
                          {"mode", "rule"},       {"accumulate", false},
                          {"sessionId", "s1"},    {"updatedAtMs", 1}};
  const auto saved = call("workspace_save", {{"workspace", workspace}});
  ASSERT_TRUE(saved.ok) << saved.value;
  // A count of zero after the save has answered shows that the save overtook the previews rather
  // than following them.
  for (const auto& preview : previews) EXPECT_EQ(preview->count(), 0u) << "the previews were still waiting";

  // The held connections end without a reply, and the previews report that nothing was printed and
  // that a retry is possible.
  fake.release();
  for (const auto& preview : previews)
    EXPECT_EQ(preview->wait().value,
              "PDF 预览未完成：打印组件关闭了连接。本次未执行打印或重新取号，可重试预览。");
}

TEST_F(CloudPrintCommands, ReadPreviewPdfAnswersTheBytesAsNumbers) {
  // The length 7 is given because the text ends in a NUL byte that a plain C string would drop.
  // 0xFF must come back as 255, not as -1, so bytes are read as unsigned.
  pdf.server().script("GET", "/preview/t.pdf", testing::FakeReply::text(200, std::string("%PDF-\xff\0", 7), "application/pdf"));
  const auto answer = call("cainiao_read_preview_pdf", {{"url", pdf.preview_base() + "/t.pdf"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, Json::array({37, 80, 68, 70, 45, 255, 0}));
  EXPECT_EQ(call("cainiao_read_preview_pdf", {{"url", "http://127.0.0.2/t.pdf"}}).value,
            "出于安全考虑，只允许读取菜鸟云打印组件在本机返回的预览地址");
}

TEST_F(CloudPrintCommands, SavePreviewPdfAsksWhereAndReplacesTheFileWhole) {
  const auto target = dir.path() / "面单.pdf";
  // The temporary stream closes at the end of the statement, so the old file is complete before
  // its mode is narrowed to 0600.
  std::ofstream(target) << "older file";
  ::chmod(target.c_str(), 0600);
  dialogs->answer_save(target);
  const auto saved = call("cainiao_save_preview_pdf", {{"url", pdf.preview_base() + "/s.pdf"}, {"fileName", " 订单:1 "}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, target.string());
  EXPECT_TRUE(content(target).starts_with("%PDF-1.4"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mode changes from 0600 to the default one: the new file does not take over the permissions
  // of the file it replaces.
  EXPECT_EQ(info.st_mode & 0777, files::default_file_mode()) << "an ordinary document of the user";

  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "保存面单 PDF");
  // The suggested name comes from " 订单:1 ": outer spaces trimmed, the colon turned into a dash,
  // and the extension added.
  EXPECT_EQ(asked[0].default_path, fs::path("订单-1.pdf"));
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "PDF 文件");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"pdf"});
  // No update guard key may stay held once the save is over.
  EXPECT_TRUE(app->update_guard()->held().empty());
}

TEST_F(CloudPrintCommands, SaveThatCannotFinishLeavesEverythingAsItWas) {
  const auto url = pdf.preview_base() + "/s.pdf";
  // The name is 244 bytes, within the 255 that common file systems allow, but a temporary name
  // more than 11 bytes longer no longer fits.
  const auto long_name = dir.path() / (std::string(240, 'n') + ".pdf");
  // The dialog answers are used up in this order by the three saves below: cancelled, the long
  // name, the relative path.
  dialogs->answer_save(std::nullopt);
  dialogs->answer_save(long_name);
  dialogs->answer_save(fs::path("relative.pdf"));
  // Cancelled: null, nothing written, no busy key.
  const auto cancelled = call("cainiao_save_preview_pdf", {{"url", url}, {"fileName", "a"}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value;
  EXPECT_TRUE(cancelled.value.is_null());

  // A name the temporary file beside it cannot take: the write fails and the old file stays.
  std::ofstream(long_name) << "older file";
  EXPECT_EQ(call("cainiao_save_preview_pdf", {{"url", url}, {"fileName", "a"}}).value, "PDF 保存失败，请检查目录权限");
  EXPECT_EQ(content(long_name), "older file");

  // Only an absolute path is accepted from the dialog; the relative one is turned down with its
  // own message.
  EXPECT_EQ(call("cainiao_save_preview_pdf", {{"url", url}, {"fileName", "a"}}).value, "保存路径无效");

  // A download that fails asks nothing.
  const auto asked_before = dialogs->asked_file_dialogs().size();
  EXPECT_EQ(call("cainiao_save_preview_pdf", {{"url", "ftp://127.0.0.1/a.pdf"}, {"fileName", "a"}}).value,
            "预览地址协议不受支持");
  EXPECT_EQ(dialogs->asked_file_dialogs().size(), asked_before);
  EXPECT_TRUE(app->update_guard()->held().empty());
  // The one entry is the long-named file, so neither a temporary file nor a data directory was
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "only the old file";
}

}  // namespace
}  // namespace parcelory::shipping
