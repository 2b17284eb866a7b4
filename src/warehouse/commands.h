#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::warehouse {

// The SKU, stock, settings, customer price and business snapshot commands of the warehouse.
void register_warehouse_commands(app::CommandRegistry& registry);

}  // namespace parcelory::warehouse
