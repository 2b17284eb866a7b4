#include "shipping/preview_pdf.h"

#include "common/command_error.h"
#include "fakes/fake_preview_pdf.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace parcelory::shipping {
namespace {

using testing::FakePreviewPdf;
using testing::FakeReply;

std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

std::string pdf_of_size(std::size_t size) {
  std::string body = "%PDF-";
  body.resize(size, 'x');
  return body;
}

struct PreviewPdf : ::testing::Test {
  FakePreviewPdf pdf;
  Settings settings;
  std::string port = pdf.server().origin().substr(pdf.server().origin().rfind(':') + 1);

  std::string fetch(const std::string& address) { return fetch_preview_pdf(settings, address); }
  std::string error(const std::string& address) {
    return error_of([&] { fetch(address); });
  }
};

TEST_F(PreviewPdf, OnlyLoopbackHttpAddressesWithoutCredentialsAreRead) {
  const std::string security = "出于安全考虑，只允许读取菜鸟云打印组件在本机返回的预览地址";
  struct Case {
    std::string address;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"  http://127.0.0.1:" + port + "/preview/a.pdf \n", ""},
      {"http://LocalHost:" + port + "/preview/a.pdf", ""},
      {"http://[::1]:1/preview/a.pdf", "无法连接菜鸟云打印组件读取预览文件"},  // passes the checks
      {"http://127.0.0.2:" + port + "/preview/a.pdf", security},
      {"http://127.0.0.1.nip.io:" + port + "/preview/a.pdf", security},
      {"https://example.com/a.pdf", security},
      {"http://0x7f000001:" + port + "/a.pdf", "读取预览文件失败（HTTP 404）"},  // 127.0.0.1 written as a number
      {"http://user@127.0.0.1:" + port + "/preview/a.pdf", "预览地址不能包含身份凭据"},
      {"http://user:secret@127.0.0.1:" + port + "/preview/a.pdf", "预览地址不能包含身份凭据"},
      {"http://:secret@127.0.0.1:" + port + "/preview/a.pdf", "预览地址不能包含身份凭据"},
      {"ftp://127.0.0.1/a.pdf", "预览地址协议不受支持"},
      {"file:///etc/passwd", "预览地址协议不受支持"},
      {"javascript:alert(1)", "预览地址协议不受支持"},
      {"localhost:" + port + "/a.pdf", "预览地址协议不受支持"},
      {"127.0.0.1/a.pdf", "预览地址无效"},
      {"http://127.0.0.1:" + port + "/a b\n", "预览地址无效"},
      {"", "预览地址无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(error(c.address), c.error);
  }
  EXPECT_EQ(pdf.server().requests().size(), 3u) << "only the accepted addresses were asked";
  EXPECT_TRUE(fetch(pdf.preview_base() + "/x.pdf").starts_with("%PDF-1.4\n"));
}

TEST_F(PreviewPdf, AnswersOtherThanAWholePdfFail) {
  const auto& server = pdf.server();
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"redirect", FakeReply::redirect(server.url("/preview/a.pdf")), "读取预览文件失败（HTTP 302）"},
      {"not found", FakeReply::text(404, "%PDF-"), "读取预览文件失败（HTTP 404）"},
      {"largest", FakeReply::text(200, pdf_of_size(kMaxPreviewPdfBytes), "application/pdf"), ""},
      {"announced one byte more", FakeReply::text(200, pdf_of_size(kMaxPreviewPdfBytes + 1), "application/pdf"),
       "预览 PDF 超过 32 MB 限制"},
      {"received one byte more", FakeReply::chunked_text(200, pdf_of_size(kMaxPreviewPdfBytes + 1)),
       "预览 PDF 超过 32 MB 限制"},
      {"signature only", FakeReply::text(200, "%PDF-", "application/pdf"), ""},
      {"four bytes", FakeReply::text(200, "%PDF", "application/pdf"), "菜鸟云打印组件返回的不是 PDF 文件"},
      {"a page", FakeReply::text(200, "<html>%PDF-</html>"), "菜鸟云打印组件返回的不是 PDF 文件"},
      {"empty", FakeReply::text(200, "", "application/pdf"), "预览文件为空"},
      {"cut off", FakeReply::cut_off(200, pdf_of_size(4096)), "预览文件读取中断"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdf.server().script("GET", "/file.pdf", c.reply);
    std::string body;
    const auto failure = error_of([&] { body = fetch(server.url("/file.pdf")); });
    EXPECT_EQ(failure, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(body.size(), c.reply.body.size());
    }
  }
  EXPECT_TRUE(pdf.server().requests_to("GET", "/preview/a.pdf").empty()) << "the redirect was not followed";
}

TEST_F(PreviewPdf, NothingListeningIsAConnectionFailure) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  EXPECT_EQ(error("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a.pdf"),
            "无法连接菜鸟云打印组件读取预览文件");
  ::close(fd);
}

// A proxy named by the environment is passed by: the preview is on this computer.
TEST_F(PreviewPdf, DownloadGoesDirectlyWhateverTheProxySettingsSay) {
  testing::FakeHttpsServer proxy(testing::FakeHttpsServer::Scheme::Http);
  const auto keep = [](const char* name) { return std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt; };
  const auto http_proxy = keep("http_proxy"), no_proxy = keep("no_proxy"), no_proxy_upper = keep("NO_PROXY");
  setenv("http_proxy", proxy.origin().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");

  const auto address = pdf.preview_base() + "/direct.pdf";
  // An ordinary client goes through the proxy, so the setting is in effect.
  platform::make_http_client({.https_only = false})->send({.method = "GET", .url = address});
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(fetch(address).starts_with("%PDF-1.4"));
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(pdf.server().requests().size(), 1u);

  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  };
  restore("http_proxy", http_proxy);
  restore("no_proxy", no_proxy);
  restore("NO_PROXY", no_proxy_upper);
}

TEST(PdfName, IsCleanedForTheSaveDialog) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"面单 YT1001.PDF", "面单 YT1001.PDF"},
      {"  订单:12  ", "订单-12.pdf"},
      {"a/b\\c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i.pdf"},
      {"...", "电子面单.pdf"},
      {"", "电子面单.pdf"},
      {" \u3000 ", "电子面单.pdf"},
      {". a .", " a .pdf"},
      {"面单.pdf.", "面单.pdf"},
      {"..面单", "面单.pdf"},
      {"面单.pdfx", "面单.pdfx.pdf"},
  };
  for (const auto& [name, cleaned] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sanitize_pdf_name(name), cleaned);
  }
}

TEST(PdfBytes, AreWrittenAsAnArrayOfNumbers) {
  EXPECT_EQ(byte_array_json(""), "[]");
  EXPECT_EQ(byte_array_json(std::string("%\0\xff", 3)), "[37,0,255]");
}

}  // namespace
}  // namespace parcelory::shipping
