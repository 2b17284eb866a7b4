// Recognising a chat screenshot of 1080 x 2400 pixels: a dozen bubbles of Chinese order text,
// drawn at the start with ImageMagick and the CJK font. The anchor is starting an engine on the
// same language data, which every recognition pays first.
//
//   cmake --build build --target ocr_bench && build/bench/ocr_bench

#include "capture/ocr.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace platform = parcelory::platform;

// Draws the image on the first call and keeps its PNG bytes for the rest of the run. If drawing
// throws, the static stays unset and the next call tries again.
const std::vector<std::uint8_t>& chat_screenshot() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::vector<std::string> messages = {
        "老板在吗，我要下单",
        "张三 13800138000",
        "浙江省杭州市西湖区文三路100号",
        "苹果5斤装 2箱",
        "好的，马上安排发货",
        "李四 13912345678",
        "广东省深圳市南山区科技园南路8号",
        "橙子10斤 1箱，麻烦快点发",
        "收到，今天下午发出",
        "王五 15011112222 上海市浦东新区张江路1号",
        "谢谢老板",
        "不客气，有问题随时联系",
    };
    parcelory::testing::TempDir dir;
    const auto path = dir.path() / "chat.png";
    // The single quotes keep the shell from reading # as a comment, and they also mean no message
    // may contain a single quote.
    std::string command = "convert -size 1080x2400 xc:'#EDEDED' -font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "
                          "-pointsize 40";
    // y is the text baseline. A bubble spans y-60 to y+30, so a step of 170 leaves 80 pixels
    // between bubbles, and the twelfth, at y = 2070, ends at 2100 of 2400.
    int y = 200;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const bool mine = i % 2 == 1;
      // Bubbles are 740 wide: 40 to 780 on the left, 300 to 1040 on the right, so both sides keep
      // a 40 pixel margin.
      const int left = mine ? 300 : 40;
      command += " -fill '" + std::string(mine ? "#95EC69" : "#FFFFFF") + "' -draw 'roundrectangle " +
                 std::to_string(left) + "," + std::to_string(y - 60) + " " + std::to_string(left + 740) + "," +
                 std::to_string(y + 30) + " 12,12' -fill black -annotate +" + std::to_string(left + 24) + "+" +
                 std::to_string(y) + " '" + messages[i] + "'";
      y += 170;
    }
    command += " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("convert failed");
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void BM_RecogniseChatScreenshot(benchmark::State& state) {
  // Fetched before the loop so that running convert is not timed.
  const auto& image = chat_screenshot();
  const auto recognition = platform::make_tesseract_recognition(platform::default_tessdata_dir());
  std::size_t text_bytes = 0;
  // Keeping the size uses the result, and a text_bytes of 0 shows that nothing was recognised.
  for (auto _ : state) text_bytes = parcelory::capture::ocr::recognise(*recognition, image).size();
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
}
BENCHMARK(BM_RecogniseChatScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Anchor_StartAnEngine(benchmark::State& state) {
  const auto recognition = platform::make_tesseract_recognition(platform::default_tessdata_dir());
  // Only make_recognizer is timed, as the recognition object is built before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(recognition->make_recognizer());
}
BENCHMARK(BM_Anchor_StartAnEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
