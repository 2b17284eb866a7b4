/*
 * Speaks the client side of the WebSocket protocol over a Stream the caller supplies. A connection
 * sends handshake_request, passes the block from read_handshake_reply to check_handshake_reply
 * with the same key, and then exchanges frames through write_frame and read_message. The stream's
 * position is what links these calls, since no connection state is kept here. After a reader
 * throws, that position may be in the middle of a frame, so the connection cannot be carried on.
 * read_message returns raw bytes; is_valid_utf8 is a separate step.
 */
#include "shipping/websocket.h"

#include "common/command_error.h"
#include "common/digest.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace parcelory::shipping::websocket {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::array<std::uint8_t, 4> fresh_mask() {
  // The static runs sodium_init once, on the first call, and keeps the outcome. It returns 1 when
  // the library was already initialised, so both 0 and 1 count as ready.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
  std::array<std::uint8_t, 4> mask{};
  randombytes_buf(mask.data(), mask.size());
  return mask;
}

bool is_http_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
  return text;
}

// HTTP header names ignore case. Folding just A to Z by hand keeps the result independent of the
// locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Network byte order: the bytes 01 2C give 1 * 256 + 44 = 300.
std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::string handshake_request(std::string_view host, std::string_view key) {
  std::string text = "GET / HTTP/1.1\r\nHost: ";
  text += host;
  text += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  text += key;
  text += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return text;
}

std::string accept_value(std::string_view key) {
  std::string text(key);
  text += kGuid;
  return digest::base64_encode(digest::sha1(text));
}

std::string read_handshake_reply(Stream& stream) {
  std::string block;
  for (;;) {
    // Tested before the size limit, so a block of exactly 16,384 bytes passes if its last four are
    // the terminator. At 16,383 bytes one more is still read; at 16,384 without the blank line the
    // next test throws.
    if (block.size() >= 4 && block.ends_with("\r\n\r\n")) return block;
    if (block.size() > kMaxHandshakeBytes - 1) throw CommandError("打印组件握手头过大");
    char byte = 0;
    stream.read_exact(&byte, 1);
    block += byte;
  }
}

void check_handshake_reply(std::string_view block, std::string_view key) {
  const auto refuse = [] { throw CommandError("打印组件 WebSocket 握手未升级"); };
  if (block.size() < 12 || !(block.starts_with("HTTP/1.1 101") || block.starts_with("HTTP/1.0 101"))) refuse();
  const auto expected = accept_value(key);
  // Header lines after the status line; the first Sec-WebSocket-Accept decides.
  std::size_t start = block.find("\r\n");
  // start sits on a line break, and adding 2 moves it to the next line. The blank line at the end
  // has no colon and is passed over; when no further break is found, the loop ends and the reply
  // is refused.
  while (start != std::string_view::npos) {
    start += 2;
    const auto end = block.find("\r\n", start);
    const auto line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos &&
        equals_ignoring_ascii_case(trim_http_space(line.substr(0, colon)), "Sec-WebSocket-Accept")) {
      // Base64 is case-sensitive, so the value is compared exactly, unlike the header name.
      if (trim_http_space(line.substr(colon + 1)) != expected) refuse();
      return;
    }
    start = end;
  }
  refuse();
}

std::string frame_header(std::uint8_t first_byte, std::size_t length, const std::array<std::uint8_t, 4>& mask) {
  std::string header(1, static_cast<char>(first_byte));
  // The top bit of the length byte marks the frame as masked, so 5 is sent as 85. Codes 126 and
  // 127 (FE and FF with that bit) announce a 2-byte or 8-byte length: 300 becomes FE 01 2C.
  if (length < 126) {
    header += static_cast<char>(0x80 | length);
  } else if (length < 65536) {
    header += static_cast<char>(0xFE);
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xFF);
  } else {
    header += static_cast<char>(0xFF);
    // Widened to 64 bits first, because shifting a 32-bit size_t by 56 would be undefined.
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((std::uint64_t(length) >> shift) & 0xFF);
  }
  header.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  return header;
}

std::string masked(std::string_view payload, const std::array<std::uint8_t, 4>& mask) {
  std::string out(payload);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ mask[i % 4]);
  return out;
}

bool write_frame(Stream& stream, std::uint8_t first_byte, std::string_view payload) {
  const auto mask = fresh_mask();
  // Header and payload must use the same mask, or the receiver decodes garbage. A failed header
  // write stops the payload from being sent.
  return stream.write_all(frame_header(first_byte, payload.size(), mask)) && stream.write_all(masked(payload, mask));
}

std::string read_message(Stream& stream) {
  std::string message;
  // True between the first fragment of a text message and its final one.
  bool open = false;
  for (;;) {
    unsigned char head[2];
    stream.read_exact(reinterpret_cast<char*>(head), 2);
    // The handshake asks for no extension, so the three reserved bits must be zero, and a server
    // must not mask its frames.
    if ((head[0] & 0x70) != 0 || (head[1] & 0x80) != 0) throw CommandError("打印组件返回不支持的 WebSocket 帧");
    const bool fin = (head[0] & 0x80) != 0;
    const int opcode = head[0] & 0x0F;
    const int length_code = head[1] & 0x7F;
    std::uint64_t length = static_cast<std::uint64_t>(length_code);
    if (length_code == 126) {
      unsigned char extended[2];
      stream.read_exact(reinterpret_cast<char*>(extended), 2);
      length = big_endian(extended, 2);
    } else if (length_code == 127) {
      unsigned char extended[8];
      stream.read_exact(reinterpret_cast<char*>(extended), 8);
      length = big_endian(extended, 8);
    }
    // The first test also protects the sum: a length near 2^64 added to message.size() could wrap
    // round to a small number.
    if (length > kMaxMessageBytes || message.size() + length > kMaxMessageBytes)
      throw CommandError("打印组件响应过大");
    // The protocol forbids fragmented control frames and limits their payload to 125 bytes, so an
    // extended length code is already an error.
    if (opcode >= 8 && (!fin || length_code >= 126)) throw CommandError("打印组件控制帧无效");
    // A frame that breaks the sequence is refused before its payload is waited for.
    const bool data = opcode == 1 || opcode == 0;
    // Refuses a new text frame inside an unfinished message, a continuation with nothing to
    // continue, binary and reserved data opcodes (2 to 7), and opcodes above 10.
    if ((opcode == 1 && open) || (opcode == 0 && !open) || (!data && opcode < 8) || opcode > 10)
      throw CommandError("打印组件返回非文本或无效分片");
    if (data) {
      const auto before = message.size();
      message.resize(before + length);
      if (length > 0) stream.read_exact(message.data() + before, length);
      if (fin) return message;
      open = true;
      continue;
    }
    // Control frames may arrive between fragments, so message and open are left untouched. Even a
    // pong's payload is read, because the next header starts right after it.
    std::string payload(length, '\0');
    if (length > 0) stream.read_exact(payload.data(), length);
    if (opcode == 8) throw CommandError("打印组件关闭了连接");
    if (opcode == 9 && !write_frame(stream, kPongFrame, payload)) throw CommandError("打印组件心跳回应失败");
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: most of a long message is plain text.
    if (n - i >= 8) {
      std::uint64_t block;
      // memcpy avoids an unaligned read. The test looks at the top bit of all eight bytes, so byte
      // order does not matter.
      std::memcpy(&block, bytes.data() + i, sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    // The smallest code point that needs this many bytes. C0 80 decodes to 0, which is below 0x80
    // and so refused as overlong.
    std::uint32_t lowest = 0;
    std::uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) extra = 1, lowest = 0x80, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, lowest = 0x800, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, lowest = 0x10000, code = c & 0x07;
    else return false;
    // n - i includes the lead byte: E4 BD at the end leaves 2, but extra is 2 and three bytes are
    // needed, so it is cut short.
    if (n - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // ED A0 80 decodes to 0xD800 and fails here as a surrogate, though its bytes are well formed
    // one by one.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace parcelory::shipping::websocket
