// Strict JSON decoding of outside text: parsing with and without the duplicate-key check, the
// mismatch descriptions, and decoding into the argument types the commands take.
#include "common/json.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

using namespace parcelory;

namespace {

template <class T>
void try_decode(const json::Json& value) {
  try {
    (void)json::decode<T>(value);
  } catch (const json::DecodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto duplicates : {json::DuplicateKeys::Allow, json::DuplicateKeys::Reject}) {
    json::Json value;
    try {
      value = json::parse(text, duplicates);
    } catch (const json::DecodeError&) {
      continue;
    }
    (void)value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    (void)json::describe_found(value);
    const json::Json copy = value;
    try_decode<bool>(copy);
    try_decode<double>(copy);
    try_decode<std::string>(copy);
    try_decode<std::uint8_t>(copy);
    try_decode<std::int32_t>(copy);
    try_decode<std::int64_t>(copy);
    try_decode<std::uint64_t>(copy);
    try_decode<std::optional<std::string>>(copy);
    try_decode<std::vector<std::uint8_t>>(copy);
    try_decode<std::vector<std::optional<std::int64_t>>>(copy);
    try {
      const json::StrictObject object(copy, "Probe", {"a", "b", "c"});
      (void)object.required<std::string>("a");
      (void)object.or_default<std::int64_t>("b", 0);
    } catch (const json::DecodeError&) {
    }
  }
  return 0;
}
