/*
 * Declares the function that adds the finance commands to a registry.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::finance {

void register_finance_commands(app::CommandRegistry& registry);

}  // namespace parcelory::finance
