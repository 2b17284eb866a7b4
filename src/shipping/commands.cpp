#include "shipping/commands.h"

#include "app/command_registry.h"

namespace parcelory::shipping {

void register_shipping_commands(app::CommandRegistry& /*registry*/) {}

}  // namespace parcelory::shipping
