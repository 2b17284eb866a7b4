#include "history/commands.h"

#include "app/command_registry.h"

namespace parcelory::history {

void register_history_commands(app::CommandRegistry& registry) { (void)registry; }

}  // namespace parcelory::history
