/*
 * Builds the complete command registry: one local object is passed to each subsystem in turn,
 * which adds its own commands, and is then returned by value.
 */
#include "app/command_registry.h"
#include "capture/commands.h"
#include "finance/commands.h"
#include "history/commands.h"
#include "identity/commands.h"
#include "orders/commands.h"
#include "shipping/commands.h"
#include "team/commands.h"
#include "warehouse/commands.h"
#include "workbench/commands.h"

namespace parcelory::app {

CommandRegistry build_command_registry() {
  CommandRegistry registry;
  // Names are shared across subsystems: one that is added a second time makes the registry throw
  // std::logic_error.
  identity::register_identity_commands(registry);
  capture::register_capture_commands(registry);
  history::register_history_commands(registry);
  orders::register_orders_commands(registry);
  shipping::register_shipping_commands(registry);
  finance::register_finance_commands(registry);
  team::register_team_commands(registry);
  warehouse::register_warehouse_commands(registry);
  workbench::register_workbench_commands(registry);
  return registry;
}

}  // namespace parcelory::app
