#pragma once

// What the subsystems' functions are handed, made from the application: each takes the few
// services it uses, never the application itself. Commands and tests build them here.

#include "app/application.h"
#include "common/json.h"
#include "history/export_trace.h"
#include "identity/account.h"
#include "identity/update/context.h"
#include "team/identity.h"

#include <string>

namespace parcelory::app {

// This computer's stable device identifier, from the data directory and the secret store.
std::string device_id(const Application& app);

// The account's view of this installation: server, data directory, secret store, version.
identity::Installation account_installation(const Application& app);

// The team's view of this computer: the local database and the device identifier.
team_exchange::Workstation team_workstation(const Application& app);

// This computer's current Origin as a JSON object, for subsystems below the team.
json::Json current_origin(const Application& app);

// What the export trace uses of the order center and the team, which sit above history.
history::ExportTraceLinks export_trace_links();

// The updater's: data directory, pending update, busy guard, settings and running version.
identity::update::Context updater_context(const Application& app);

}  // namespace parcelory::app
