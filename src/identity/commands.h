/*
 * Declares the call that adds the identity commands to a registry.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::identity {

void register_identity_commands(app::CommandRegistry& registry);

}  // namespace parcelory::identity
