// The cloud-print client's reader of the component's handshake reply: the header block read one
// byte at a time up to its limit, then the upgrade and accept check.
#include "common/command_error.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputStream stream({reinterpret_cast<const char*>(data), size});
  try {
    const auto block = shipping::websocket::read_handshake_reply(stream);
    if (block.size() > shipping::websocket::kMaxHandshakeBytes || !block.ends_with("\r\n\r\n")) std::abort();
    shipping::websocket::check_handshake_reply(block, "dGhlIHNhbXBsZSBub25jZQ==");
  } catch (const CommandError&) {
  }
  return 0;
}
