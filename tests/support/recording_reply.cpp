/*
 * Runs one command with a fresh recording reply, shared with the handler so that a later answer
 * still reaches the caller.
 */
#include "support/recording_reply.h"

namespace parcelory::testing {

CallResult call(app::CommandHandler& handler, std::string name, nlohmann::json args, std::string window_label) {
  auto reply = std::make_shared<RecordingReply>();
  const bool handled = handler.handle_command({std::move(name), std::move(window_label), std::move(args), reply});
  return {handled, reply};
}

}  // namespace parcelory::testing
