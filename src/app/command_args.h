#pragma once

// Taking a command's arguments from the call's payload. The page always sends one JSON object
// with camelCase keys; unknown keys are ignored, an optional key that is missing or null has no
// value, and every failure names the key and the command:
//   invalid args `<key>` for command `<command>`: <detail>

#include "common/command_error.h"
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace parcelory::app {

class CommandArgs {
 public:
  // `payload` is the argument object, or nullptr when the call carried raw bytes.
  CommandArgs(std::string_view command, const json::Json* payload) : command_(command), payload_(payload) {}

  template <class T>
  T required(std::string_view key) const {
    const json::Json* value = find(key);
    if (!value) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return decode<T>(key, *value);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const json::Json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return decode<T>(key, *value);
  }

  // The value under `key` read by `decode`, refused like required<T> when it throws
  // json::DecodeError: for arguments read together with another one.
  template <class Decode>
  auto required_with(std::string_view key, Decode&& decode) const {
    const json::Json* value = find(key);
    if (!value) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    try {
      return decode(*value);
    } catch (const json::DecodeError& e) {
      fail(key, e.what());
    }
  }

  std::string_view command() const { return command_; }

 private:
  // The value under `key`, or nullptr when absent. Fails for a raw-bytes payload.
  const json::Json* find(std::string_view key) const;

  template <class T>
  T decode(std::string_view key, const json::Json& value) const {
    try {
      return json::decode<T>(value);
    } catch (const json::DecodeError& e) {
      fail(key, e.what());
    }
  }

  [[noreturn]] void fail(std::string_view key, const std::string& detail) const;

  std::string_view command_;
  const json::Json* payload_;
};

}  // namespace parcelory::app
