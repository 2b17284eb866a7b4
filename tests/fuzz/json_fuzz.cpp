// Strict JSON decoding of outside text: parsing with and without the duplicate-key check, the
// mismatch descriptions, decoding into the argument types the commands take, and the call
// reader's quick path for `args.bytes` against the parser.
#include "app/call_message.h"
#include "common/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The call reader agrees with the parser: the same failure, or the same value once a binary
// `args.bytes` is written out as the array it came as.
void compare_call_reader(std::string_view text) {
  std::optional<json::Json> plain;
  try {
    plain = json::parse(text);
  } catch (const json::DecodeError&) {
  }
  json::Json read;
  try {
    read = app::parse_call_message(text);
  } catch (const json::DecodeError&) {
    if (plain) std::abort();
    return;
  }
  if (!plain) std::abort();
  if (read.contains("args") && read["args"].is_object() && read["args"].contains("bytes") &&
      read["args"]["bytes"].is_binary()) {
    const std::vector<std::uint8_t> bytes = read["args"]["bytes"].get_binary();
    read["args"]["bytes"] = bytes;
  }
  if (read != *plain) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  compare_call_reader(text);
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
