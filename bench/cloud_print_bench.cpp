// The cloud-print client against the test fakes, each beside its anchor in the same run:
//
//   8 MiB reply in 1,000 fragments (aim: under 100 ms)   beside  the same bytes, after the same
//                                                          handshake, read with plain recv calls,
//                                                          and the message's JSON parsed alone
//   cainiao_read_preview_pdf of 32 MiB through the        beside  the same file fetched by a plain
//   command handler (aim: under 2 s, peak under 400 MB)           HTTP client into one string
//
//   cmake --build build --target cloud_print_bench && build/bench/cloud_print_bench
//
// peak_mb is the resident-set high-water mark of the process during one run (reset before it
// through /proc/self/clear_refs), the fakes' own copies of what they send included; added_mb is
// that mark above what was resident before the run.

#include "app/command_handler.h"
#include "common/command_error.h"
#include "fakes/fake_cloud_print.h"
#include "fakes/fake_preview_pdf.h"
#include "platform/http_client.h"
#include "shipping/cloud_print.h"
#include "shipping/preview_pdf.h"
#include "shipping/websocket.h"
#include "support/test_application.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using namespace parcelory;
using json::Json;

constexpr std::size_t kMessageBytes = 8 * 1024 * 1024;
constexpr std::size_t kFragments = 1000;
constexpr std::size_t kPdfBytes = 32 * 1024 * 1024;

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double memory_mb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}

// One fragmented text message of exactly 8 MiB answering `request_id`, as unmasked frames.
std::string fragmented_reply(const std::string& request_id) {
  const std::string head = R"({"requestID":")" + request_id + R"(","pad":")";
  std::string text = head + std::string(kMessageBytes - head.size() - 2, 'x') + "\"}";
  const std::size_t size = (text.size() + kFragments - 1) / kFragments;
  std::string frames;
  frames.reserve(text.size() + kFragments * 4);
  for (std::size_t i = 0; i < kFragments; ++i) {
    const auto part = std::string_view(text).substr(i * size, size);
    frames += static_cast<char>((i == 0 ? 0x1 : 0x0) | (i + 1 == kFragments ? 0x80 : 0));
    frames += static_cast<char>(126);
    frames += static_cast<char>(part.size() >> 8);
    frames += static_cast<char>(part.size() & 0xFF);
    frames += part;
  }
  return frames;
}

// The frames are made once; each request gets a copy with its own requestID (same length) put in,
// so the fake's side costs one copy.
struct Component {
  testing::FakeCloudPrint fake;
  const std::string placeholder = "corvane_0000000000000000";
  const std::string frames = fragmented_reply(placeholder);
  const std::size_t id_at = frames.find(placeholder);
  Component() {
    fake.on_request([this](testing::CloudPrintSession& session) {
      std::string reply = frames;
      reply.replace(id_at, placeholder.size(), session.request().value("requestID", placeholder));
      session.send_raw(reply);
    });
  }
};

Component& component() {
  static Component instance;
  return instance;
}

void BM_FragmentedReplyOf8MiB(benchmark::State& state) {
  const auto settings = component().fake.settings();
  for (auto _ : state) {
    const auto reply = shipping::get_status(settings);
    if (reply["pad"].get_ref<const std::string&>().size() < kMessageBytes - 100) std::abort();
  }
}
BENCHMARK(BM_FragmentedReplyOf8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same connection, handshake and request, then the reply's bytes taken with
// plain recv calls into one buffer, nothing parsed.
class RawStream final : public shipping::websocket::Stream {
 public:
  explicit RawStream(int fd) : fd_(fd) {}
  void read_exact(char* out, std::size_t count) override {
    std::size_t held = 0;
    while (held < count) {
      const auto got = recv(fd_, out + held, count - held, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw CommandError("closed");
      held += static_cast<std::size_t>(got);
    }
  }
  bool write_all(std::string_view data) override {
    return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

 private:
  int fd_;
};

void BM_Anchor_SameBytesReadRaw(benchmark::State& state) {
  const auto settings = component().fake.settings();
  const auto request_id = shipping::new_request_id();
  const auto total = component().frames.size();
  std::string buffer(total, '\0');
  for (auto _ : state) {
    const auto connection = shipping::ws_connect(settings, std::chrono::seconds(3));
    RawStream stream(connection.fd());
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    stream.write_all(shipping::websocket::handshake_request("127.0.0.1", key));
    shipping::websocket::check_handshake_reply(shipping::websocket::read_handshake_reply(stream), key);
    shipping::websocket::write_frame(stream, shipping::websocket::kTextFrame,
                                     Json{{"cmd", "getAgentInfo"}, {"requestID", request_id}}.dump());
    stream.read_exact(buffer.data(), total);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_Anchor_SameBytesReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second anchor: the message's text parsed alone, as the exchange must parse it.
void BM_Anchor_ParseTheSameMessage(benchmark::State& state) {
  const std::string head = R"({"requestID":"corvane_0000000000000000","pad":")";
  const std::string text = head + std::string(kMessageBytes - head.size() - 2, 'x') + "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(shipping::parse_reply(text));
}
BENCHMARK(BM_Anchor_ParseTheSameMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview PDF, through the handler as the page calls it, answered as text like the desktop's reply.
struct Preview {
  testing::FakePreviewPdf pdf;
  std::string address = pdf.preview_base() + "/large.pdf";
  Preview() {
    std::string body = "%PDF-";
    body.resize(kPdfBytes, '7');
    pdf.server().on("GET", "/preview/large.pdf", [body](const testing::ReceivedRequest&) {
      return testing::FakeReply::text(200, body, "application/pdf");
    });
  }
};

Preview& preview() {
  static Preview instance;
  return instance;
}

class TextReply final : public app::AnswerTextReply {
 public:
  std::size_t wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return answered_; });
    return size_;
  }

 private:
  void send(std::string answer) override {
    std::lock_guard lock(mutex_);
    if (answer.starts_with("{\"error\"")) std::abort();
    size_ = answer.size();
    answered_ = true;
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  bool answered_ = false;
  std::size_t size_ = 0;
};

void BM_ReadPreviewPdfOf32MiB(benchmark::State& state) {
  const auto& address = preview().address;
  auto application = testing::make_test_application();
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(*application, registry);
  double peak = 0, added = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const double before = memory_mb("VmRSS:");
    auto reply = std::make_shared<TextReply>();
    handler.handle_command({"cainiao_read_preview_pdf", "main", Json{{"url", address}}, reply});
    if (reply->wait() < kPdfBytes) std::abort();
    peak = std::max(peak, memory_mb("VmHWM:"));
    added = std::max(added, memory_mb("VmHWM:") - before);
  }
  state.counters["peak_mb"] = peak;
  state.counters["added_mb"] = added;
}
BENCHMARK(BM_ReadPreviewPdfOf32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Anchor_SameFileIntoOneString(benchmark::State& state) {
  const auto& address = preview().address;
  double peak = 0, added = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const double before = memory_mb("VmRSS:");
    const auto client = platform::make_http_client({.https_only = false, .use_proxy = false});
    const auto result = client->send({.method = "GET", .url = address});
    if (std::get<platform::HttpResponse>(result).body.size() != kPdfBytes) std::abort();
    peak = std::max(peak, memory_mb("VmHWM:"));
    added = std::max(added, memory_mb("VmHWM:") - before);
  }
  state.counters["peak_mb"] = peak;
  state.counters["added_mb"] = added;
}
BENCHMARK(BM_Anchor_SameFileIntoOneString)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
