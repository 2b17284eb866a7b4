/*
 * Runs the client side of a WebSocket connection without a socket: an in-memory stream plays the
 * peer by serving scripted bytes and keeping what the code under test sends back. Pure helpers are
 * compared with fixed byte strings. The reading functions run on the stream, so a test can assert
 * the result and also how many bytes were taken to get it. Failures are compared by message text,
 * which a small helper extracts from the thrown CommandError.
 */
#include "shipping/websocket.h"

#include "common/command_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::shipping::websocket {
namespace {

// Bytes from memory; records what is written.
class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::string input) : input_(std::move(input)) {}
  void read_exact(char* out, std::size_t count) override {
    // position_ never passes the end of input_, so the unsigned subtraction cannot wrap, whatever
    // count is asked for. The throw comes before the copy, so a short read consumes nothing.
    if (input_.size() - position_ < count) throw CommandError("打印组件关闭了连接");
    input_.copy(out, count, position_);
    position_ += count;
  }
  bool write_all(std::string_view data) override {
    written += data;
    return true;
  }
  std::size_t consumed() const { return position_; }
  std::string written;

 private:
  std::string input_;
  std::size_t position_ = 0;
};

// An empty result means that nothing was thrown. An exception that is not a CommandError passes
// through and fails the test.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

TEST(Handshake, RequestAndAcceptValueFollowTheProtocol) {
  // The example of RFC 6455.
  EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The key is placed in the request as given: "KEY" is no base64 nonce, yet it is neither checked
  // nor encoded here.
  EXPECT_EQ(handshake_request("127.0.0.1:13528", "KEY"),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:13528\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

TEST(Handshake, ReplyMustBeAnUpgradeCarryingTheKeysAcceptValue) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
  struct Case {
    std::string block;
    bool accepted;
  };
  // The accepted rows allow HTTP/1.0, any case in the header name, tabs and spaces around the
  // value and a missing reason phrase. The refused ones include a value with one extra character
  // and a longer header name that merely starts with the right one, so neither may be matched by
  // prefix.
  const std::vector<Case> cases = {
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n", true},
      {"HTTP/1.0 101 OK\r\nsec-websocket-ACCEPT:\t " + accept + "  \r\n\r\n", true},
      {"HTTP/1.1 101\r\nX: 1\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n", false},
      {"HTTP/2 101\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + accept + "x\r\n\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accepted: " + accept + "\r\n\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false},
      {"HTTP/1.1 10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(error_of([&] { check_handshake_reply(c.block, key); }), c.accepted ? "" : "打印组件 WebSocket 握手未升级");
  }
}

TEST(Handshake, HeaderBlockIsReadUpToItsLimitAndNoFurther) {
  const std::string head = "HTTP/1.1 101 Switching Protocols\r\nX-Filler: ";
  // The 4 is the length of the closing blank line, which makes this block exactly
  // kMaxHandshakeBytes long, the largest that is accepted.
  const std::string exact = head + std::string(kMaxHandshakeBytes - head.size() - 4, 'a') + "\r\n\r\n";
  MemoryStream fits(exact + "\x81\x02{}");
  EXPECT_EQ(read_handshake_reply(fits), exact);
  EXPECT_EQ(fits.consumed(), kMaxHandshakeBytes) << "the first frame stays unread";

  // Here the blank line lies beyond the limit, so the reader has to give up at the limit instead
  // of searching on.
  MemoryStream endless(head + std::string(40000, 'a') + "\r\n\r\n");
  EXPECT_EQ(error_of([&] { read_handshake_reply(endless); }), "打印组件握手头过大");
  EXPECT_EQ(endless.consumed(), kMaxHandshakeBytes);
}

TEST(Frames, HeaderTakesTheShortestLengthFormAndPayloadIsMasked) {
  const std::array<std::uint8_t, 4> mask = {1, 2, 3, 4};
  struct Case {
    std::size_t length;
    std::string length_bytes;
  };
  // The length byte also carries the mask bit 0x80: 125 gives 0xFD, 126 gives 0xFE plus two
  // big-endian bytes, and 65536 gives 0xFF plus eight. Explicit string lengths keep the zero
  // bytes, which would otherwise end the literal.
  const std::vector<Case> cases = {
      {0, std::string("\x80", 1)},
      {125, std::string("\xFD", 1)},
      {126, std::string("\xFE\x00\x7E", 3)},
      {65535, std::string("\xFE\xFF\xFF", 3)},
      {65536, std::string("\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(frame_header(kTextFrame, c.length, mask), "\x81" + c.length_bytes + "\x01\x02\x03\x04");
  }
  // Each byte is XORed with the mask byte at its index modulo 4: 'a' 0x61 ^ 1 is 0x60, and the
  // fifth, 'e' 0x65, meets mask byte 1 again and gives 0x64.
  EXPECT_EQ(masked("abcde", mask), std::string("\x60\x60\x60\x60\x64", 5));
}

TEST(Frames, MessageReaderAnswersPingsAndReassemblesFragments) {
  // In order: an unfinished text frame, a ping between the fragments, an unrequested pong to be
  // ignored, and the final continuation. The last "}" follows the finished message and must not be
  // read into it.
  MemoryStream stream(std::string("\x01\x02{\"", 4) + std::string("\x89\x03png", 5) + std::string("\x8A\x00", 2) +
                      std::string("\x80\x04" "a\":1", 6) + std::string("}", 1));
  EXPECT_EQ(read_message(stream), "{\"a\":1");
  // The pong: final, masked, the ping's payload.
  ASSERT_EQ(stream.written.size(), 2u + 4 + 3);
  EXPECT_EQ(stream.written.substr(0, 2), "\x8A\x83");
  // The reader picks the mask itself, so the test takes it from bytes 2 to 5 of the pong. XOR is
  // its own inverse, so masking again restores the payload.
  const std::array<std::uint8_t, 4> mask = {static_cast<std::uint8_t>(stream.written[2]),
                                            static_cast<std::uint8_t>(stream.written[3]),
                                            static_cast<std::uint8_t>(stream.written[4]),
                                            static_cast<std::uint8_t>(stream.written[5])};
  EXPECT_EQ(masked(stream.written.substr(6), mask), "png");
}

TEST(Utf8, StrictDecoding) {
  // In the rows with a seven-digit prefix the multi-byte sequence starts at index 7 and crosses an
  // eight-byte boundary. The last row does the same at index 15, where the input also ends before
  // the sequence does.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"面单 ✓ 𝄞", true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE9\x9D", false},          // cut short
      {"\x80", false},
      {"\xFF", false},
      // Long plain runs are checked a block at a time: a fault just after, inside or at the end
      // of one is still found.
      {"0123456789abcdef面单", true},
      {"01234567\x80", false},
      {"0123456\xE9\x9D\xA2" "xyzwxyzw", true},
      {"0123456\xC0\xAF" "xyzwxyzw", false},
      {"0123456789abcde\xE9\x9D", false},
  };
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(is_valid_utf8(bytes), valid);
  }
}

}  // namespace
}  // namespace parcelory::shipping::websocket
