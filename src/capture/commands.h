#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::capture {

// The clipboard monitor's and the AI's commands, and screenshot recognition.
void register_capture_commands(app::CommandRegistry& registry);

}  // namespace parcelory::capture
