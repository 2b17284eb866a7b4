/*
 * Declares the single entry point that registers the history commands.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::history {

void register_history_commands(app::CommandRegistry& registry);

}  // namespace parcelory::history
