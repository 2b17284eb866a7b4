/*
 * Looks a key up in the call's payload for required(), optional() and required_with(), and words
 * each refusal as a CommandError.
 */
#include "app/command_args.h"

namespace parcelory::app {

const json::Json* CommandArgs::find(std::string_view key) const {
  if (!payload_) {
    fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  // A payload that is not an object reads as lacking the key, so optional() still yields no value.
  if (!payload_->is_object()) return nullptr;
  const auto it = payload_->find(key);
  return it == payload_->end() ? nullptr : &*it;
}

void CommandArgs::fail(std::string_view key, const std::string& detail) const {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail);
}

}  // namespace parcelory::app
