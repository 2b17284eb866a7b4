#pragma once

namespace parcelory::app {
class CommandRegistry;
}

namespace parcelory::orders {

// The order center's commands: data_center_save_batch.
void register_orders_commands(app::CommandRegistry& registry);

}  // namespace parcelory::orders
