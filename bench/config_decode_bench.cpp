// Reading a team configuration package of about 32 MiB: 2,000 SKUs whose pictures fill the file,
// as a warehouse with a picture for every SKU sends it. Aim: under 2 s, and the memory the read
// adds at its peak under four times the file. The anchor is the parse of the same text into a
// plain JSON tree, the first half of the read.
//
//   make bench && build/bench/config_decode_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only

#include "team/config_package.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

namespace team_config = parcelory::team_config;
using parcelory::json::Json;

constexpr int kSkus = 2000;

std::string package_text() {
  const std::size_t picture = (team_config::kMaxConfigBytes - 2'000'000) / kSkus;
  Json skus = Json::array();
  for (int i = 0; i < kSkus; ++i)
    skus.push_back({{"id", "sku-" + std::to_string(i)},
                    {"skuCode", "A" + std::to_string(i)},
                    {"productShortName", "苹果"},
                    {"imageData", "data:image/png;base64," + std::string(picture, 'A' + i % 26)},
                    {"specName", "5斤装"},
                    {"enabled", true},
                    {"createdAtMs", 1},
                    {"updatedAtMs", 2}});
  const Json config = {
      {"format", "velto-config"},
      {"formatVersion", 2},
      {"packageId", "p"},
      {"createdAtMs", 1},
      {"team", {{"teamId", "t1"}, {"teamName", "团队"}, {"operators", Json::array()}}},
      {"preferences",
       {{"senders", Json::array()},
        {"rules", Json::array()},
        {"exportProfile", {{"presetId", "standard"}, {"templateName", "标准"}, {"fields", Json::array()}}}}},
      {"skus", std::move(skus)},
      {"prices", Json::array()}};
  return config.dump(2);
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) * 1024;
  return 0;
}

// Starts the high-water mark afresh at the memory in use now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string& text() {
  static const std::string built = package_text();
  return built;
}

// The memory the read adds at its peak, over what the process held with the text alone.
void BM_DecodePackage(benchmark::State& state) {
  benchmark::DoNotOptimize(text());
  double added = 0;
  for (auto _ : state) {
    malloc_trim(0);  // memory freed earlier is not counted as held
    const double held = status_bytes("VmRSS:");
    reset_peak();
    benchmark::DoNotOptimize(team_config::decode(text()));
    added = std::max(added, status_bytes("VmHWM:") - held);
  }
  state.counters["MiB"] = static_cast<double>(text().size()) / (1 << 20);
  state.counters["peak_over_file"] = added / static_cast<double>(text().size());
}
BENCHMARK(BM_DecodePackage)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Anchor_ParseTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text()));
  state.counters["MiB"] = static_cast<double>(text().size()) / (1 << 20);
}
BENCHMARK(BM_Anchor_ParseTree)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
