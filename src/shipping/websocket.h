#pragma once

// The WebSocket framing that the cloud-print component speaks: the client's opening handshake and
// its check, masked frames out, and whole text messages in. It works on any byte stream, so the
// readers can be tried on bytes from memory as well as on the component's socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parcelory::shipping::websocket {

// The reply's header block, terminator included; held in memory before any check.
inline constexpr std::size_t kMaxHandshakeBytes = 16384;
// One message: the sum of its data frames' payloads. Checked before a payload is read.
inline constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;

inline constexpr std::uint8_t kTextFrame = 0x81;  // FIN and the text opcode
inline constexpr std::uint8_t kPongFrame = 0x8A;  // FIN and the pong opcode

// The bytes under the protocol.
class Stream {
 public:
  virtual ~Stream() = default;
  // Fills `out` with exactly `count` bytes, or throws CommandError with the reason.
  virtual void read_exact(char* out, std::size_t count) = 0;
  // Writes every byte of `data`; false when it cannot.
  virtual bool write_all(std::string_view data) = 0;
};

// The opening request for `host` ("127.0.0.1:13528") with the handshake key.
std::string handshake_request(std::string_view host, std::string_view key);

// What the server must answer in Sec-WebSocket-Accept for the key: the base64 of the SHA-1 of the
// key followed by the protocol's fixed GUID.
std::string accept_value(std::string_view key);

// Reads the reply's header block one byte at a time, so the first frame after it stays unread.
// Throws "打印组件握手头过大" once more than 16,383 bytes are held without the blank line.
std::string read_handshake_reply(Stream& stream);

// Throws "打印组件 WebSocket 握手未升级" unless the block is a 101 answer (HTTP/1.1 or 1.0)
// carrying the accept value of `key`.
void check_handshake_reply(std::string_view block, std::string_view key);

// One final, masked frame: the header (first byte, length in its shortest form, `mask`), then the
// payload XORed with the mask.
std::string frame_header(std::uint8_t first_byte, std::size_t length, const std::array<std::uint8_t, 4>& mask);
std::string masked(std::string_view payload, const std::array<std::uint8_t, 4>& mask);

// Writes one frame with a fresh random mask: the header whole, then the payload. False when a
// write fails.
bool write_frame(Stream& stream, std::uint8_t first_byte, std::string_view payload);

// Reads frames until one completes a text message and returns its payload. Pings are answered
// with a pong of the same payload, pongs ignored. Throws the protocol failure's text; the stream's
// own read failures pass through.
std::string read_message(Stream& stream);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace parcelory::shipping::websocket
