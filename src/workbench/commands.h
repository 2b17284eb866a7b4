/*
 * Declares how the workbench commands are added to a command registry.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::workbench {

void register_workbench_commands(app::CommandRegistry& registry);

}  // namespace parcelory::workbench
