/*
 * Declares the shipping module's registration function, which borrows the application's command
 * registry.
 */
#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::shipping {

void register_shipping_commands(app::CommandRegistry& registry);

}  // namespace parcelory::shipping
