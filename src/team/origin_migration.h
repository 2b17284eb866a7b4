#pragma once

// Export lines frozen before exports recorded an origin have no global item id. Before team work
// reads business items, each such line is given the legacy origin of this database: a fixed origin
// that names the database ("legacy-db-<database uuid>") instead of a real computer, plus the item
// id that follows from it. Every run computes the same values, so two runs at once, or a run after
// a failed one, agree.

#include "storage/db.h"

namespace parcelory::team_exchange {

// Migrates every line whose global_item_id is NULL, all or none in one transaction of its own
// (the connection must not be inside one). Creates the default team record first when there is
// none; that record stays even when the migration fails. Throws CommandError.
void migrate_origins(storage::Connection& db);

}  // namespace parcelory::team_exchange
