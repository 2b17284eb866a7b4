/*
 * Builds the small bundles of services that subsystem functions take, so that those functions need
 * not know the application. The bundles are filled by position, so the order of the values must
 * follow the fields of the target type.
 */
#include "app/ports.h"

#include "app/app_config.h"
#include "identity/device_id.h"
#include "orders/export_status.h"
#include "orders/formal_order.h"
#include "team/business_item.h"

namespace parcelory::app {

std::string device_id(const Application& app) {
  return identity::stable_device_id(app.data_dir(), app.secret_store());
}

identity::Installation account_installation(const Application& app) {
  return {app.server_settings(), app.data_dir(), app.secret_store(), std::string(kVersion)};
}

team_exchange::Workstation team_workstation(const Application& app) {
  // The identifier is worked out when the lambda is called, not here. It holds a reference to
  // `app`, which must outlive the workstation.
  return {app.database(), [&app] { return device_id(app); }};
}

json::Json current_origin(const Application& app) {
  return team_exchange::to_json(team_exchange::current_origin(team_workstation(app)));
}

history::ExportTraceLinks export_trace_links() {
  // The lambda unpacks the outcome's fields, so the recording function needs no history type.
  return {data_center::GLOBAL_ORDER_ID_SQL, team_exchange::item_id,
          [](storage::Connection& db, const history::OrderExportOutcome& outcome) {
            data_center::record_export_status(db, outcome.event_id, outcome.status, outcome.saved_at_ms,
                                              outcome.file_path);
          }};
}

identity::update::Context updater_context(const Application& app) {
  return {app.data_dir(),        app.pending_update(),   app.update_guard(),
          app.server_settings(), app.updater_settings(), std::string(kVersion)};
}

}  // namespace parcelory::app
