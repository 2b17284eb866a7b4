#include "finance/commands.h"

#include "app/command_registry.h"

namespace parcelory::finance {

void register_finance_commands(app::CommandRegistry& /*registry*/) {}

}  // namespace parcelory::finance
