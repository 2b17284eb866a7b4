#pragma once

// The built-in dashboards put into the database from template objects that the interface sends:
// {id, name, globalFilters, theme, widgets: [{type, title, x, y, w, h, config}]}. A member of an
// unexpected type counts as missing and takes its default; nothing here refuses a template's shape.
//
//   initialise  only while no dashboard exists; every template with an id in one transaction, so
//               either all of them come in or none (the first at position 0 becomes the default)
//   restore     each template whose name no dashboard carries, one transaction per template
//   reset       one dashboard's widgets, filters and theme replaced, all or nothing

#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"

#include <string>
#include <vector>

namespace parcelory::finance {

// {created: whether this call wrote, dashboards}.
json::Json initialize_templates(const storage::HistoryRepository& repository, IdSource& ids,
                                const std::vector<json::Json>& templates);

// {created: the number of dashboards added, dashboards}.
json::Json restore_templates(const storage::HistoryRepository& repository, IdSource& ids,
                             const std::vector<json::Json>& templates);

// The dashboard keeps its id, name, default flag, sort order and creation time.
void reset_dashboard(const storage::HistoryRepository& repository, IdSource& ids, const std::string& dashboard_id,
                     const json::Json& template_value);

}  // namespace parcelory::finance
