#pragma once

#include "common/json.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::json {

// Bytes read in place: a binary value (a call's `bytes`) is borrowed, not copied, so the value it
// came from must outlive it; a sequence of integers is decoded into storage of its own.
class BorrowedBytes {
 public:
  static BorrowedBytes borrow(const std::vector<std::uint8_t>& bytes) {
    BorrowedBytes view;
    view.borrowed_ = &bytes;
    return view;
  }
  static BorrowedBytes own(std::vector<std::uint8_t> bytes) {
    BorrowedBytes view;
    view.owned_ = std::move(bytes);
    return view;
  }
  BorrowedBytes(BorrowedBytes&& other) noexcept = default;
  BorrowedBytes(const BorrowedBytes&) = delete;
  BorrowedBytes& operator=(const BorrowedBytes&) = delete;

  std::string_view text() const {
    const auto& bytes = borrowed_ ? *borrowed_ : owned_;
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

 private:
  BorrowedBytes() = default;
  const std::vector<std::uint8_t>* borrowed_ = nullptr;
  std::vector<std::uint8_t> owned_;
};

template <>
struct Decoder<BorrowedBytes> {
  static BorrowedBytes decode(const Json& v) {
    if (v.is_binary()) return BorrowedBytes::borrow(v.get_binary());
    return BorrowedBytes::own(Decoder<std::vector<std::uint8_t>>::decode(v));
  }
};

}  // namespace parcelory::json
