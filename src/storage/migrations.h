#pragma once

// The schema of history.db and the one migration runner that brings any file to version 23.
//
// The version lives in the `user_version` header field. Steps 1 to 17 are SQL batches; steps 18
// to 23 are code steps with self-checks. Every open re-runs the self-checks of the code steps the
// file has seen, so a file that claims version 21 but lacks an object of step 20 gets steps 20 to
// 23 again (they are idempotent).
//
//   version  0..16   SQL steps version+1 .. 17, then code steps 18 .. 23
//   version  17      code steps 18 .. 23
//   version  18..23  self-checks 18 .. version; the first incomplete step k and the steps after it
//                    run again; all complete means steps version+1 .. 23
//   version  > 23    refused: "本地历史数据库版本高于当前软件支持版本", nothing written
//
// Each step takes the write lock (BEGIN IMMEDIATE), reads the version again under it, and writes
// its own version inside the same transaction, so a crash can never leave a file whose version
// and content disagree. A step the file has already passed is skipped: two processes that open a
// new file at the same moment (a second start of the program, a tool beside it) take turns at
// each step, and the one that comes second never sets the version back. The only step that writes
// a lower number than the file holds is a code step whose self-check failed, run again on purpose.
// The runner is also serialised within the process, so windows that open their first connections
// at once do not wait on each other's locks.

#include "storage/db.h"

#include <string>
#include <string_view>

namespace parcelory::storage::migrations {

inline constexpr int kCurrentVersion = 23;

// Brings the file to version 23, makes sure `history_meta` holds a `database_uuid`, and creates
// the indexes that reads call for (outside the numbered steps: they never change the version).
// Throws CommandError with the step's message.
void migrate(Connection& db);

// Runs the steps from the file's version up to `target` (at most 23) and nothing else: no
// self-checks and no `database_uuid` row beyond what the steps themselves write. Lets tests and
// tools build a file exactly as an older release of the system left it.
void migrate_to(Connection& db, int target);

// PRAGMA user_version, read as a signed 64-bit integer.
std::int64_t user_version(Connection& db);

// Whether the table has a column of exactly this name (case matters); false for a missing table.
// Throws SQLite::Exception on a database error.
bool column_exists(Connection& db, std::string_view table, std::string_view column);

// ALTER TABLE ... ADD COLUMN unless the column exists. Names are quoted as identifiers; the
// definition is taken as it is, so callers pass constants only.
void add_column_if_missing(Connection& db, std::string_view table, std::string_view column,
                           std::string_view definition);

// The code steps; each runs in its own BEGIN IMMEDIATE transaction and records its own version,
// whatever the file held before.
// Failures throw CommandError("无法升级数据库到 vN：<label>：<detail>").
void migrate_v18(Connection& db);
void migrate_v19(Connection& db);
void migrate_v20(Connection& db);
void migrate_v21(Connection& db);
void migrate_v22(Connection& db);
void migrate_v23(Connection& db);

// Self-checks of the code steps: true when every object the step must leave is there. They only
// read; a database error is a SQLite::Exception.
bool v18_schema_complete(Connection& db);
bool v19_schema_complete(Connection& db);
bool v20_schema_complete(Connection& db);
bool v21_schema_complete(Connection& db);
bool v22_schema_complete(Connection& db);
bool v23_schema_complete(Connection& db);

}  // namespace parcelory::storage::migrations
