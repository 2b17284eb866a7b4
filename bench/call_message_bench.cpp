// Reading a call that carries a 15 MiB picture as its `bytes` argument: about 55 MB of JSON text.
// The anchor is the strict parser reading the same text into a tree, as every call was read before.
//
//   cmake --build build --target call_message_bench && build/bench/call_message_bench
//
// added_per_image is the resident-set high-water mark during one read (reset before it through
// /proc/self/clear_refs) above what was resident before it, the message text included, divided
// by the picture's size; text_per_image is the message text itself.

#include "app/call_message.h"
#include "app/command_args.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using parcelory::app::parse_call_message;
namespace json = parcelory::json;

constexpr std::size_t kImageBytes = 15 * 1024 * 1024;

const std::string& message_text() {
  static const std::string text = [] {
    std::mt19937 random(25);
    std::string out = R"({"name":"ocr_image","args":{"mimeType":"image/png","bytes":[)";
    out.reserve(kImageBytes * 4);
    for (std::size_t i = 0; i < kImageBytes; ++i) {
      if (i > 0) out += ',';
      out += std::to_string(random() & 0xFF);
    }
    out += "]}}";
    return out;
  }();
  return text;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double memory_kb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size()));
  return 0;
}

template <class Read>
void measure(benchmark::State& state, Read read) {
  const auto& text = message_text();
  double added = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const double before = memory_kb("VmRSS:");
    read(text);
    added = std::max(added, memory_kb("VmHWM:") - before);
  }
  const double image_kb = kImageBytes / 1024.0;
  state.counters["added_per_image"] = added / image_kb;
  state.counters["text_per_image"] = static_cast<double>(text.size()) / kImageBytes;
}

// The call reader, through to the bytes the command takes.
void BM_ReadCallWithPictureBytes(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    const auto message = parse_call_message(text);
    const parcelory::app::CommandArgs args("ocr_image", &message["args"]);
    const auto bytes = args.required<std::vector<std::uint8_t>>("bytes");
    if (bytes.size() != kImageBytes) std::abort();
  });
}
BENCHMARK(BM_ReadCallWithPictureBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Anchor_ParseTheSameTextIntoATree(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    const auto message = json::parse(text);
    benchmark::DoNotOptimize(message["args"]["bytes"].size());
  });
}
BENCHMARK(BM_Anchor_ParseTheSameTextIntoATree)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
