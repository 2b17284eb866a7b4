#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::warehouse {

// The SKU, stock and settings commands of the warehouse.
void register_warehouse_commands(app::CommandRegistry& registry);

}  // namespace parcelory::warehouse
