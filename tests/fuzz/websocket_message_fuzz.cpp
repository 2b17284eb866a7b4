// The cloud-print client's message reader: frames (lengths, fragments, control frames, pings
// answered) reassembled into messages under the size limit, then each message as the exchange
// takes it: UTF-8, JSON, reply matching and the preview-address test.
#include "common/command_error.h"
#include "shipping/cloud_print.h"
#include "shipping/websocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace parcelory;

namespace {

class InputStream final : public shipping::websocket::Stream {
 public:
  explicit InputStream(std::string_view input) : input_(input) {}
  void read_exact(char* out, std::size_t count) override {
    if (input_.size() < count) throw CommandError("打印组件关闭了连接");
    input_.copy(out, count);
    input_.remove_prefix(count);
  }
  bool write_all(std::string_view) override { return true; }

 private:
  std::string_view input_;
};

const json::Json& request() {
  static const json::Json value = {{"cmd", "print"},
                                   {"requestID", "corvane_0123456789abcdef"},
                                   {"task", {{"preview", true}, {"taskID", "corvane_fedcba9876543210"}}}};
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputStream stream({reinterpret_cast<const char*>(data), size});
  try {
    for (;;) {
      const auto message = shipping::websocket::read_message(stream);
      if (message.size() > shipping::websocket::kMaxMessageBytes) std::abort();
      if (!shipping::websocket::is_valid_utf8(message)) continue;
      json::Json reply;
      try {
        reply = shipping::parse_reply(message);
      } catch (const CommandError&) {
        continue;
      }
      // The reply is read from the scan of its members; it must be what the parser reads.
      if (reply != json::parse(message)) std::abort();
      if (shipping::reply_matches(request(), reply)) {
        (void)shipping::matched_response(reply);
        if (reply.is_object() && reply.contains("task")) (void)shipping::matched_response(reply["task"]);
      }
    }
  } catch (const CommandError&) {
  }
  return 0;
}
