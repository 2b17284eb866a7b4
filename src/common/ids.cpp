#include "common/ids.h"

#include <pthread.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace parcelory {
namespace {

class RandomIds final : public IdSource {
 public:
  std::string new_id() override { return ids::new_uuid_v4(); }
};

}  // namespace

IdSource& random_ids() {
  static RandomIds source;
  return source;
}

namespace ids {
namespace {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Random bytes drawn from the OS generator a block at a time, one block per thread: a run that
// writes a ledger row per stock change asks for hundreds of thousands of ids, and one system call
// each cost more than the rest of the id. A forked child must not hand out its parent's unread
// bytes, so a fork makes every block stale.
std::atomic<std::uint64_t> fork_generation{0};

void after_fork_in_child() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

class RandomBlock {
 public:
  void take(std::uint8_t* out, std::size_t size) {
    const auto generation = fork_generation.load(std::memory_order_relaxed);
    if (generation != generation_) {
      sodium_memzero(bytes_.data(), bytes_.size());
      used_ = bytes_.size();
      generation_ = generation;
    }
    if (bytes_.size() - used_ < size) {
      randombytes_buf(bytes_.data(), bytes_.size());
      used_ = 0;
    }
    std::memcpy(out, bytes_.data() + used_, size);
    // Bytes handed out are not kept.
    sodium_memzero(bytes_.data() + used_, size);
    used_ += size;
  }

 private:
  std::array<std::uint8_t, 4096> bytes_{};
  std::size_t used_ = bytes_.size();
  std::uint64_t generation_ = 0;
};

void ensure_random_block() {
  ensure_sodium();
  static const bool registered = pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0;
  if (!registered) throw std::runtime_error("the id source could not watch for forks");
}

}  // namespace

std::string new_uuid_v4() {
  ensure_random_block();
  thread_local RandomBlock block;
  std::array<std::uint8_t, 16> bytes;
  block.take(bytes.data(), bytes.size());
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    out[at++] = digits[bytes[i] >> 4];
    out[at++] = digits[bytes[i] & 0x0f];
  }
  return out;
}

bool is_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  if (text[14] != '4') return false;
  const char variant = text[19];
  return variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' || variant == 'B';
}

std::string random_hex(std::size_t size) {
  ensure_sodium();
  std::vector<std::uint8_t> bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  return to_hex(bytes.data(), bytes.size());
}

}  // namespace ids
}  // namespace parcelory
