#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::orders {

// The order center's commands: saving, reading, editing, deleting and re-matching
// formal orders, and their waybill state.
void register_orders_commands(app::CommandRegistry& registry);

}  // namespace parcelory::orders
