#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::capture {

// The clipboard monitor's commands.
void register_capture_commands(app::CommandRegistry& registry);

}  // namespace parcelory::capture
