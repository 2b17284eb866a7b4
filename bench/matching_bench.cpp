// The order center's bulk re-match at the size of a busy shop: 20,000 order specs against 2,000
// enabled SKUs and 100 rules of 6 groups with 30 keywords each; a third of the specs equal an SKU
// in normal form, the rest go through the rules. The anchor is normalising the same 20,000 specs:
// what any matcher pays before it compares anything. Aim: the re-match under 1 s.
//
//   make bench && build/bench/matching_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "warehouse/matching.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace matching = parcelory::matching;

constexpr int kSkus = 2000;
constexpr int kRules = 100;
constexpr int kGroups = 6;
constexpr int kKeywordsPerGroup = 30;
constexpr int kSpecs = 20000;

const std::vector<std::string> kFruits{"苹果", "橙子", "脐橙", "猕猴桃", "芒果", "柚子", "石榴", "葡萄", "梨", "桃"};
const std::vector<std::string> kGrades{"特级", "一级", "二级", "精品", "普通", "优选", "果王", "大果", "中果", "小果"};
const std::vector<std::string> kPacks{"装", "礼盒", "箱", "袋", "散装", "家庭装", "整箱", "半箱"};

struct Shop {
  std::vector<matching::SkuSummary> skus;
  std::vector<matching::MatchRule> rules;
  std::vector<std::string> specs;

  Shop() {
    std::mt19937 random(28);
    auto pick = [&](const std::vector<std::string>& words) { return words[random() % words.size()]; };
    for (int i = 0; i < kSkus; ++i) {
      const auto weight = std::to_string(1 + i % 40) + (i % 3 == 0 ? "kg" : "斤");
      skus.push_back({"sku-" + std::to_string(i), pick(kFruits) + weight + pick(kGrades) + "#" + std::to_string(i)});
    }
    for (int r = 0; r < kRules; ++r) {
      matching::MatchRule rule{"rule-" + std::to_string(r), "规则", skus[r * 17 % kSkus].id, true, {}};
      for (int g = 0; g < kGroups; ++g) {
        std::string group;
        for (int k = 0; k < kKeywordsPerGroup; ++k) {
          if (!group.empty()) group += "，";
          switch (g) {
            case 0:
              group += std::to_string(1 + random() % 60) + (random() % 2 ? "斤" : "kg");
              break;
            case 1:
              group += pick(kFruits);
              break;
            case 2:
              group += pick(kGrades);
              break;
            case 3:
              group += pick(kPacks);
              break;
            default:
              group += "条件" + std::to_string(random() % 400);
              break;
          }
        }
        rule.groups.push_back(g < 4 ? group : "");
      }
      rules.push_back(std::move(rule));
    }
    for (int i = 0; i < kSpecs; ++i) {
      if (i % 3 == 0) {
        specs.push_back(skus[random() % kSkus].spec_name);
      } else {
        specs.push_back(std::to_string(1 + random() % 60) + (random() % 2 ? "斤" : " KG ") + pick(kFruits) +
                        pick(kGrades) + pick(kPacks));
      }
    }
  }
};

const Shop& shop() {
  static const Shop instance;
  return instance;
}

void BM_NormaliseSpecs(benchmark::State& state) {
  const auto& data = shop();
  for (auto _ : state)
    for (const auto& spec : data.specs) benchmark::DoNotOptimize(matching::normalize_spec(spec));
}
BENCHMARK(BM_NormaliseSpecs)->Unit(benchmark::kMillisecond);

void BM_BulkRematch(benchmark::State& state) {
  const auto& data = shop();
  std::size_t matched = 0;
  for (auto _ : state) {
    const matching::SpecMatcher matcher(data.skus, data.rules);
    matched = 0;
    for (const auto& spec : data.specs) matched += matcher.match(spec).has_value();
  }
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_BulkRematch)->Unit(benchmark::kMillisecond);

}  // namespace
