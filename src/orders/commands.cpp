#include "orders/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "identity/update_guard.h"
#include "orders/save_batch.h"
#include "team/identity.h"

namespace parcelory::orders {
namespace {

constexpr std::string_view kSaveBusyKey = "订单中心保存";

json::Json save_batch_command(app::CommandContext& call) {
  data_center::DataCenterSaveInput input;
  input.records = call.args.required<std::vector<storage::record::RecordSnapshot>>("records");
  input.sender_id = call.args.required<std::string>("senderId");
  call.args.required<std::string>("operator");  // required, though the current origin's operator wins
  input.saved_at_ms = call.args.required<std::int64_t>("savedAtMs");
  input.session_id = call.args.required<std::string>("sessionId");
  const auto busy = updater::scoped_update_guard(call.app.update_guard(), kSaveBusyKey);
  return call.app.runtime().blocking("保存订单中心", [&] {
    const auto origin = team_exchange::current_origin(app::team_workstation(call.app));
    // The selected operator (empty when none is chosen) wins over what the page sent.
    input.operator_id = origin.operator_id;
    input.origin = team_exchange::to_json(origin);
    return data_center::save_batch(call.app.database(), input, call.app.ids());
  });
}

}  // namespace

void register_orders_commands(app::CommandRegistry& registry) {
  registry.add_async("data_center_save_batch", save_batch_command);
}

}  // namespace parcelory::orders
