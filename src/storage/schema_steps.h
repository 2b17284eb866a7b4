/*
 * Holds the SQLite scripts that build the database step by step, from the import, record, export
 * and workspace tables to the warehouse, team, data center and finance ones. Most steps only add
 * tables, columns and indexes; steps 11, 13 and 17 also rewrite stored rows, reading columns and
 * JSON left by earlier steps. The scripts therefore have to run in ascending order. A step with
 * ALTER TABLE ADD COLUMN also fails when run twice, since SQLite has no IF NOT EXISTS for it. The
 * data steps need SQLite's JSON functions, and step 17 also needs window functions and UPDATE with
 * FROM.
 */
#pragma once

// The statement batches of the SQL steps 1 to 17. Each batch holds the step's own statements only;
// the runner wraps it in the step's transaction and records the version inside it.
//
// Column order matters: later steps and readers compare column lists, and ALTER TABLE appends, so
// every table's columns are the ones of its creating step followed by those of later steps.

namespace parcelory::storage::migrations::step_sql {

// Deleting an import batch deletes its batch_records and clears source_batch_id in batches made
// from it, provided foreign keys are switched on for the connection. export_items has no reference
// to the batch, only to its export event, so exported copies outlive the batch they came from. A
// record id is unique across all of batch_records, while export_items is keyed by event and
// position, so one record may stand at two positions of an export. The CHECK on singleton_id
// limits workspace_state to a single row.
inline constexpr const char* kStep1 = R"sql(
CREATE TABLE IF NOT EXISTS history_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS import_batches (
  id TEXT PRIMARY KEY,
  imported_at_ms INTEGER NOT NULL,
  timezone_offset_minutes INTEGER NOT NULL,
  input_method TEXT NOT NULL,
  parse_mode TEXT NOT NULL,
  source_text TEXT NOT NULL,
  parse_started_at_ms INTEGER NOT NULL,
  parsed_at_ms INTEGER NOT NULL,
  finished_at_ms INTEGER NOT NULL,
  default_sender_id TEXT NOT NULL DEFAULT '',
  default_sender_snapshot_json TEXT NOT NULL DEFAULT '{}',
  record_count INTEGER NOT NULL DEFAULT 0,
  low_confidence_count INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  source_batch_id TEXT REFERENCES import_batches(id) ON DELETE SET NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS batch_records (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES import_batches(id) ON DELETE CASCADE,
  order_index INTEGER NOT NULL,
  recipient_name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  district TEXT NOT NULL DEFAULT '',
  detail_address TEXT NOT NULL DEFAULT '',
  spec_name TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  remark TEXT NOT NULL DEFAULT '',
  sender_id TEXT,
  sender_name TEXT NOT NULL DEFAULT '',
  sender_phone TEXT NOT NULL DEFAULT '',
  sender_address TEXT NOT NULL DEFAULT '',
  confidence TEXT NOT NULL DEFAULT '',
  source_text TEXT NOT NULL DEFAULT '',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE(batch_id, order_index)
);
CREATE TABLE IF NOT EXISTS export_events (
  event_id TEXT PRIMARY KEY,
  requested_at_ms INTEGER NOT NULL,
  saved_at_ms INTEGER,
  finished_at_ms INTEGER,
  units INTEGER NOT NULL,
  file_name TEXT NOT NULL DEFAULT '',
  file_path TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL,
  format TEXT NOT NULL,
  scope TEXT NOT NULL,
  export_profile_snapshot_json TEXT NOT NULL DEFAULT '{}',
  legacy_summary_only INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS export_items (
  export_event_id TEXT NOT NULL REFERENCES export_events(event_id) ON DELETE CASCADE,
  batch_id TEXT,
  record_id TEXT NOT NULL,
  order_index INTEGER NOT NULL,
  recipient_name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  district TEXT NOT NULL DEFAULT '',
  detail_address TEXT NOT NULL DEFAULT '',
  spec_name TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  remark TEXT NOT NULL DEFAULT '',
  sender_id TEXT,
  sender_name TEXT NOT NULL DEFAULT '',
  sender_phone TEXT NOT NULL DEFAULT '',
  sender_address TEXT NOT NULL DEFAULT '',
  confidence TEXT NOT NULL DEFAULT '',
  source_text TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(export_event_id, order_index)
);
CREATE TABLE IF NOT EXISTS workspace_state (
  singleton_id INTEGER PRIMARY KEY CHECK(singleton_id = 1),
  source_text TEXT NOT NULL DEFAULT '',
  records_json TEXT NOT NULL DEFAULT '[]',
  mode TEXT NOT NULL DEFAULT 'rule',
  accumulate INTEGER NOT NULL DEFAULT 0,
  default_sender_id TEXT NOT NULL DEFAULT '',
  current_batch_ids_json TEXT NOT NULL DEFAULT '[]',
  imported_at_ms INTEGER,
  timezone_offset_minutes INTEGER,
  input_method TEXT,
  source_batch_id TEXT,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_import_batches_imported_at ON import_batches(imported_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_batch_records_batch ON batch_records(batch_id, order_index);
CREATE INDEX IF NOT EXISTS idx_batch_records_phone ON batch_records(phone);
CREATE INDEX IF NOT EXISTS idx_export_events_requested_at ON export_events(requested_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_export_items_event ON export_items(export_event_id, order_index);
CREATE INDEX IF NOT EXISTS idx_export_items_batch ON export_items(batch_id);
)sql";

// Both record tables get the same nine columns, but at different positions: batch_records has 20
// columns after step 1, so township becomes its 21st, while export_items has 19 and gets it as the
// 20th. Code that moves rows between the two must therefore name its columns. SQLite adds a NOT
// NULL column only with a default that is not NULL, and existing rows then read that default. Old
// records thus show region_status 'unknown' rather than an empty text, and their two JSON columns
// read as empty arrays.
inline constexpr const char* kStep2 = R"sql(
ALTER TABLE import_batches ADD COLUMN admin_division_version TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN township TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN province_code TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN city_code TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN district_code TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN township_code TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN region_status TEXT NOT NULL DEFAULT 'unknown';
ALTER TABLE batch_records ADD COLUMN inferred_fields_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE batch_records ADD COLUMN region_candidates_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE batch_records ADD COLUMN admin_division_version TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN township TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN province_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN city_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN district_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN township_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN region_status TEXT NOT NULL DEFAULT 'unknown';
ALTER TABLE export_items ADD COLUMN inferred_fields_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE export_items ADD COLUMN region_candidates_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE export_items ADD COLUMN admin_division_version TEXT NOT NULL DEFAULT '';
)sql";

// Rows that exist already get 0 for the import time and the offset; nothing is copied from their
// batch, which still holds the real values in import_batches. A reader must therefore take
// imported_at_ms = 0 as a time that was not recorded with the row. The empty default of
// sender_customer_alias matters later too: step 17 takes the alias as the customer name only when
// it is not '', so a row with alias '' and sender_name 'A' first gets the customer name 'A'.
inline constexpr const char* kStep3 = R"sql(
ALTER TABLE batch_records ADD COLUMN sender_customer_alias TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN imported_at_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE batch_records ADD COLUMN imported_timezone_offset_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE batch_records ADD COLUMN quality_ignored_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE export_items ADD COLUMN sender_customer_alias TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN imported_at_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE export_items ADD COLUMN imported_timezone_offset_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE export_items ADD COLUMN quality_ignored_json TEXT NOT NULL DEFAULT '[]';
)sql";

// The sender's address parts start empty on existing rows, because the whole text in
// sender_address is not split up here. A reader that wants an old row's address has to fall back
// on sender_address when the parts are ''. The same holds for original_address, which is not
// filled from source_text. one_box_per_row is added to both import_batches and workspace_state
// with the default 1, so old batches and a workspace row that is already stored start with the
// same setting.
inline constexpr const char* kStep4 = R"sql(
ALTER TABLE import_batches ADD COLUMN one_box_per_row INTEGER NOT NULL DEFAULT 1;
ALTER TABLE batch_records ADD COLUMN original_address TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN sender_province TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN sender_city TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN sender_district TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN sender_township TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN sender_detail_address TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN original_address TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN sender_province TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN sender_city TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN sender_district TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN sender_township TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN sender_detail_address TEXT NOT NULL DEFAULT '';
ALTER TABLE workspace_state ADD COLUMN one_box_per_row INTEGER NOT NULL DEFAULT 1;
)sql";

// As with the import time in step 3, existing rows read 0 here and are not filled from their
// batch. import_batches has had its own parsed_at_ms since step 1, so the time of an old batch
// record can still be found through batch_id. For an old export row that works only while batch_id
// is set and the batch still exists, since nothing keeps the batch alive for it. Both tables get
// the column so that they go on sharing one list of record columns.
inline constexpr const char* kStep5 = R"sql(
ALTER TABLE batch_records ADD COLUMN parsed_at_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE export_items ADD COLUMN parsed_at_ms INTEGER NOT NULL DEFAULT 0;
)sql";

// NOCASE on sku_code makes the UNIQUE check ignore the case of ASCII letters, so 'ab-1' is refused
// once 'AB-1' exists. Prices are whole cents, 12.50 being 1250, and the nullable ones keep "no
// price" (NULL) apart from a price of 0. Deleting a SKU removes its sender prices, but
// export_business_items holds sku_id without a reference and copies the code, names and prices, so
// past exports keep their figures. Its key, event and position, is the one of export_items, which
// lets the two be joined row by row.
inline constexpr const char* kStep6 = R"sql(
CREATE TABLE IF NOT EXISTS warehouse_skus (
  id TEXT PRIMARY KEY,
  sku_code TEXT NOT NULL COLLATE NOCASE UNIQUE,
  product_short_name TEXT NOT NULL DEFAULT '',
  image_data TEXT,
  spec_name TEXT NOT NULL DEFAULT '',
  weight_grams INTEGER NOT NULL DEFAULT 0,
  cost_price_cents INTEGER,
  default_agent_price_cents INTEGER,
  retail_price_cents INTEGER,
  stock_quantity INTEGER NOT NULL DEFAULT 0,
  low_stock_threshold INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS warehouse_sender_prices (
  sender_id TEXT NOT NULL,
  sku_id TEXT NOT NULL REFERENCES warehouse_skus(id) ON DELETE CASCADE,
  agent_price_cents INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY(sender_id, sku_id)
);
CREATE TABLE IF NOT EXISTS export_business_items (
  export_event_id TEXT NOT NULL REFERENCES export_events(event_id) ON DELETE CASCADE,
  order_index INTEGER NOT NULL,
  record_id TEXT NOT NULL,
  sender_id TEXT NOT NULL DEFAULT '',
  sender_customer_alias TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '',
  sku_id TEXT,
  sku_code TEXT NOT NULL DEFAULT '',
  product_short_name TEXT NOT NULL DEFAULT '',
  spec_name TEXT NOT NULL DEFAULT '',
  quantity INTEGER NOT NULL DEFAULT 1,
  cost_price_cents INTEGER,
  agent_price_cents INTEGER,
  retail_price_cents INTEGER,
  match_status TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY(export_event_id, order_index)
);
CREATE INDEX IF NOT EXISTS idx_warehouse_skus_enabled_spec ON warehouse_skus(enabled, spec_name);
CREATE INDEX IF NOT EXISTS idx_warehouse_sender_prices_sender ON warehouse_sender_prices(sender_id);
CREATE INDEX IF NOT EXISTS idx_export_business_items_event ON export_business_items(export_event_id, order_index);
CREATE INDEX IF NOT EXISTS idx_export_business_items_sender ON export_business_items(sender_id);
)sql";

// Neither column changes a stored weight: weight_grams keeps its number, and existing SKUs simply
// read the default unit beside it. That default is not ASCII, and SQLite expects SQL text passed
// as char to be UTF-8. The source file and the compiler's execution character set must therefore
// both be UTF-8, or the default written into the table definition would be different bytes. An
// empty default_courier means that none has been set for the SKU.
inline constexpr const char* kStep7 = R"sql(
ALTER TABLE warehouse_skus ADD COLUMN weight_unit TEXT NOT NULL DEFAULT '克';
ALTER TABLE warehouse_skus ADD COLUMN default_courier TEXT NOT NULL DEFAULT '';
)sql";

// The default is an empty object rather than an empty text, so that old SKUs already hold valid
// JSON. SQLite's JSON functions raise an error on '' but read '{}' as an object without keys,
// where json_extract simply gives NULL. A query or a parser then needs no special case for rows
// older than this step. The column is plain text with no check on it, so keeping it valid JSON is
// up to whoever writes it.
inline constexpr const char* kStep8 = R"sql(
ALTER TABLE warehouse_skus ADD COLUMN custom_fields_json TEXT NOT NULL DEFAULT '{}';
)sql";

// The history_meta statement does nothing where step 1 has made the table, so the key column keeps
// its earlier declaration there. A team item is identified by global_item_id alone, and a second
// plain insert of the same id fails, so importing overlapping packages has to allow for items
// already present. team_import_packages likewise holds one row per package, while
// team_transfer_logs has ids of its own and can list the same package many times. No foreign keys
// tie these tables together, so deleting a package row leaves its items and logs in place.
inline constexpr const char* kStep9 = R"sql(
CREATE TABLE IF NOT EXISTS history_meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS team_business_items (
  global_item_id TEXT PRIMARY KEY NOT NULL,
  team_id TEXT NOT NULL,
  origin_workstation_id TEXT NOT NULL,
  origin_workstation_name TEXT NOT NULL DEFAULT '',
  origin_operator_id TEXT NOT NULL DEFAULT '',
  origin_operator_employee_no TEXT NOT NULL DEFAULT '',
  origin_operator_name TEXT NOT NULL DEFAULT '',
  origin_export_event_id TEXT NOT NULL,
  origin_order_index INTEGER NOT NULL,
  origin_created_at_ms INTEGER NOT NULL,
  sender_id TEXT NOT NULL DEFAULT '',
  sender_customer_alias TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '',
  sku_id TEXT NOT NULL DEFAULT '',
  sku_code TEXT NOT NULL DEFAULT '',
  product_short_name TEXT NOT NULL DEFAULT '',
  spec_name TEXT NOT NULL DEFAULT '',
  quantity INTEGER NOT NULL DEFAULT 1,
  cost_price_cents INTEGER,
  agent_price_cents INTEGER,
  retail_price_cents INTEGER,
  match_status TEXT NOT NULL DEFAULT 'unmatched',
  first_seen_at_ms INTEGER NOT NULL,
  first_seen_package_id TEXT NOT NULL,
  first_imported_by_workstation_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_team_business_items_origin ON team_business_items(origin_workstation_id, origin_created_at_ms);
CREATE TABLE IF NOT EXISTS team_import_packages (
  package_id TEXT PRIMARY KEY NOT NULL,
  team_id TEXT NOT NULL,
  package_created_at_ms INTEGER NOT NULL,
  package_creator_workstation_id TEXT NOT NULL,
  package_creator_workstation_name TEXT NOT NULL DEFAULT '',
  date_from_ms INTEGER,
  date_to_ms INTEGER,
  scope TEXT NOT NULL,
  item_count INTEGER NOT NULL DEFAULT 0,
  imported_at_ms INTEGER NOT NULL,
  local_workstation_id TEXT NOT NULL,
  file_name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS team_transfer_logs (
  id TEXT PRIMARY KEY NOT NULL,
  direction TEXT NOT NULL CHECK(direction IN ('import', 'export')),
  package_id TEXT NOT NULL,
  occurred_at_ms INTEGER NOT NULL,
  local_workstation_id TEXT NOT NULL,
  local_workstation_name TEXT NOT NULL DEFAULT '',
  package_creator_workstation_id TEXT NOT NULL,
  package_creator_workstation_name TEXT NOT NULL DEFAULT '',
  item_count INTEGER NOT NULL DEFAULT 0,
  new_item_count INTEGER NOT NULL DEFAULT 0,
  duplicate_item_count INTEGER NOT NULL DEFAULT 0,
  file_name TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_team_transfer_logs_package ON team_transfer_logs(package_id, occurred_at_ms);
)sql";

// Existing business items get NULL as global_item_id, and the unique index still accepts them,
// because SQLite treats NULLs in a unique index as distinct from each other. An empty-string
// default would fail here as soon as two rows existed. The column has to be added before the index
// that names it. The indexes and team_settings are created without IF NOT EXISTS, so an object of
// the same name already in the database stops the step. Old transfer logs keep NULL for
// package_created_at_ms, as the time is not known for them.
inline constexpr const char* kStep10 = R"sql(
ALTER TABLE export_events ADD COLUMN origin_json TEXT;
ALTER TABLE export_business_items ADD COLUMN global_item_id TEXT;
ALTER TABLE export_business_items ADD COLUMN origin_json TEXT;
CREATE UNIQUE INDEX idx_export_business_global ON export_business_items(global_item_id);
CREATE UNIQUE INDEX idx_team_business_global ON team_business_items(global_item_id);
CREATE TABLE team_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
ALTER TABLE team_transfer_logs ADD COLUMN package_created_at_ms INTEGER;
)sql";

// Only a recognition mode recorded with the batch tells how a record was recognised; records
// restored from history, of other modes, or without a batch keep "{}".
inline constexpr const char* kStep11 = R"sql(
ALTER TABLE batch_records ADD COLUMN recognition_metadata_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE export_items ADD COLUMN recognition_metadata_json TEXT NOT NULL DEFAULT '{}';
UPDATE batch_records
SET recognition_metadata_json = json_object('recognitionSource',
  CASE (SELECT b.parse_mode FROM import_batches AS b WHERE b.id = batch_records.batch_id)
    WHEN 'ai' THEN 'ai' ELSE 'local' END)
WHERE batch_id IN (SELECT id FROM import_batches
                   WHERE parse_mode IN ('rule', 'ai') AND input_method <> 'history_restore');
UPDATE export_items
SET recognition_metadata_json = json_object('recognitionSource',
  CASE (SELECT b.parse_mode FROM import_batches AS b WHERE b.id = export_items.batch_id)
    WHEN 'ai' THEN 'ai' ELSE 'local' END)
WHERE batch_id IN (SELECT id FROM import_batches
                   WHERE parse_mode IN ('rule', 'ai') AND input_method <> 'history_restore');
)sql";

// Each record is kept whole in record_json, which has no default, so every insert must supply it;
// the other columns repeat single values as plain columns that can be filtered and indexed. An
// edit has to write both, or the columns and the JSON drift apart. Deleting a data center batch
// deletes its records when foreign keys are on. export_event_id has no reference, so removing an
// export event leaves the id and the export status here unchanged. quantity is text, as in the
// record, while the batch's total_units is a number.
inline constexpr const char* kStep12 = R"sql(
CREATE TABLE IF NOT EXISTS data_center_batches (
  id TEXT PRIMARY KEY NOT NULL,
  saved_at_ms INTEGER NOT NULL,
  operator TEXT NOT NULL DEFAULT '',
  sender_id TEXT NOT NULL DEFAULT '',
  record_count INTEGER NOT NULL DEFAULT 0,
  total_units INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS data_center_records (
  id TEXT PRIMARY KEY NOT NULL,
  data_center_batch_id TEXT NOT NULL REFERENCES data_center_batches(id) ON DELETE CASCADE,
  saved_at_ms INTEGER NOT NULL,
  recognition_time_ms INTEGER NOT NULL DEFAULT 0,
  updated_at_ms INTEGER NOT NULL,
  operator TEXT NOT NULL DEFAULT '',
  sender_customer TEXT NOT NULL DEFAULT '',
  source_text TEXT NOT NULL DEFAULT '',
  recipient TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  district TEXT NOT NULL DEFAULT '',
  detail_address TEXT NOT NULL DEFAULT '',
  original_spec TEXT NOT NULL DEFAULT '',
  warehouse_sku_id TEXT NOT NULL DEFAULT '',
  quantity TEXT NOT NULL DEFAULT '1',
  quality_status TEXT NOT NULL DEFAULT '',
  export_status TEXT NOT NULL DEFAULT 'not_exported',
  exported_at_ms INTEGER,
  export_event_id TEXT,
  export_file TEXT,
  record_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_dc_records_saved ON data_center_records(saved_at_ms DESC);
CREATE INDEX IF NOT EXISTS idx_dc_records_batch ON data_center_records(data_center_batch_id);
CREATE INDEX IF NOT EXISTS idx_dc_records_export ON data_center_records(export_status);
)sql";

// The UPDATE has no WHERE and touches every saved record: the current JSON becomes the first
// original copy, and quality_status is set to 'unknown' whatever it held before. json_extract
// gives NULL for a missing key, so COALESCE is needed for the NOT NULL columns, while
// ai_calibrated_at_ms may stay NULL. For example, {"senderId":"s1"} gives sender_id 's1',
// recognition_source '' and no calibration time. A record_json that is not valid JSON raises an
// error and fails the step. The indexes come last, so they are built once from the filled columns.
inline constexpr const char* kStep13 = R"sql(
ALTER TABLE data_center_batches ADD COLUMN origin_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE data_center_records ADD COLUMN original_saved_record_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE data_center_records ADD COLUMN warehouse_spec_snapshot TEXT NOT NULL DEFAULT '{}';
ALTER TABLE data_center_records ADD COLUMN origin_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE data_center_records ADD COLUMN sender_id TEXT NOT NULL DEFAULT '';
ALTER TABLE data_center_records ADD COLUMN recognition_source TEXT NOT NULL DEFAULT '';
ALTER TABLE data_center_records ADD COLUMN ai_calibrated_at_ms INTEGER;
ALTER TABLE data_center_records ADD COLUMN quality_issues_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE data_center_records ADD COLUMN modified_after_export INTEGER NOT NULL DEFAULT 0;
UPDATE data_center_records
SET original_saved_record_json = record_json,
    sender_id = COALESCE(json_extract(record_json, '$.senderId'), ''),
    recognition_source = COALESCE(json_extract(record_json, '$.recognitionSource'), ''),
    ai_calibrated_at_ms = json_extract(record_json, '$.aiCalibratedAtMs'),
    quality_status = 'unknown';
CREATE INDEX idx_dc_sender_date ON data_center_records(sender_id, saved_at_ms);
CREATE INDEX idx_dc_operator_date ON data_center_records(operator, saved_at_ms);
CREATE INDEX idx_dc_sku_date ON data_center_records(warehouse_sku_id, saved_at_ms);
)sql";

// The unique index covers only batches with a session id, so any number of older batches can keep
// '' while a second batch for session 's1' is refused. An upsert that relies on it must repeat the
// condition source_workspace_session_id <> '' in its conflict target, or SQLite does not match the
// partial index. The stored workspace row also starts with an empty session_id, so a batch saved
// with that value would not be protected from duplicates. No foreign key links the two columns.
inline constexpr const char* kStep14 = R"sql(
ALTER TABLE data_center_batches ADD COLUMN source_workspace_session_id TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX IF NOT EXISTS idx_dc_batches_session
  ON data_center_batches(source_workspace_session_id) WHERE source_workspace_session_id <> '';
ALTER TABLE workspace_state ADD COLUMN session_id TEXT NOT NULL DEFAULT '';
)sql";

// The settings row is inserted right away, so readers find one from the start, and OR IGNORE keeps
// a mode that is already stored. A record has at most one stock binding because record_id is the
// key, and its quantity must be above 0; a movement's delta has no such check and may be negative.
// Unlike the sender prices of step 6, both references to warehouse_skus have no delete action.
// With foreign keys on, a SKU that has a binding or a movement therefore cannot be deleted until
// those rows are gone.
inline constexpr const char* kStep15 = R"sql(
CREATE TABLE IF NOT EXISTS warehouse_settings (
  singleton_id INTEGER PRIMARY KEY CHECK(singleton_id = 1),
  stock_deduction_mode TEXT NOT NULL DEFAULT 'manual',
  updated_at_ms INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO warehouse_settings(singleton_id, stock_deduction_mode, updated_at_ms) VALUES (1, 'manual', 0);
CREATE TABLE IF NOT EXISTS warehouse_stock_bindings (
  record_id TEXT PRIMARY KEY,
  sku_id TEXT NOT NULL REFERENCES warehouse_skus(id),
  quantity INTEGER NOT NULL CHECK(quantity > 0),
  stage TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS warehouse_stock_movements (
  id TEXT PRIMARY KEY,
  sku_id TEXT NOT NULL REFERENCES warehouse_skus(id),
  delta INTEGER NOT NULL,
  reason TEXT NOT NULL,
  record_id TEXT,
  export_event_id TEXT,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_stock_movements_record ON warehouse_stock_movements(record_id);
)sql";

// Widgets go with their dashboard when foreign keys are on. The table does not limit is_default to
// one row, so a writer that sets it has to clear the others itself. The default '{}' for
// global_filters_json has no customers key, so step 17, which converts only a non-empty array
// there, passes such dashboards by. Four of the five indexes are on tables from steps 6 and 15,
// which must exist by now. In the two-column ones the leading column is matched first: sku_id with
// created_at_ms serves one SKU over a time range.
inline constexpr const char* kStep16 = R"sql(
CREATE TABLE IF NOT EXISTS finance_dashboards (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  is_default INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  global_filters_json TEXT NOT NULL DEFAULT '{}',
  theme_json TEXT NOT NULL DEFAULT '{}',
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS finance_dashboard_widgets (
  id TEXT PRIMARY KEY NOT NULL,
  dashboard_id TEXT NOT NULL REFERENCES finance_dashboards(id) ON DELETE CASCADE,
  type TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  x INTEGER NOT NULL DEFAULT 0,
  y INTEGER NOT NULL DEFAULT 0,
  w INTEGER NOT NULL DEFAULT 4,
  h INTEGER NOT NULL DEFAULT 3,
  config_json TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_finance_widgets_dashboard ON finance_dashboard_widgets(dashboard_id, sort_order);
CREATE INDEX IF NOT EXISTS idx_export_business_items_sku ON export_business_items(sku_id);
CREATE INDEX IF NOT EXISTS idx_export_business_items_event_sender ON export_business_items(export_event_id, sender_id);
CREATE INDEX IF NOT EXISTS idx_stock_movements_created ON warehouse_stock_movements(created_at_ms);
CREATE INDEX IF NOT EXISTS idx_stock_movements_sku_created ON warehouse_stock_movements(sku_id, created_at_ms);
)sql";

// The customer an order belongs to, separated from the sender who ships it. Amounts, stock and
// business identifiers stay as they are; only the new columns and the copies in JSON are filled.
// The customer snapshot of a record row is that of the newest import batch whose default sender
// is the row's customer; an explicit alias on the row wins over it.
inline constexpr const char* kStep17 = R"sql(
ALTER TABLE batch_records ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN customer_code TEXT NOT NULL DEFAULT '';
ALTER TABLE batch_records ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
UPDATE batch_records
SET customer_id = COALESCE(sender_id, ''),
    customer_name = CASE WHEN sender_customer_alias <> '' THEN sender_customer_alias
                         ELSE COALESCE(sender_name, '') END;
ALTER TABLE export_items ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN customer_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_items ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
UPDATE export_items
SET customer_id = COALESCE(sender_id, ''),
    customer_name = CASE WHEN sender_customer_alias <> '' THEN sender_customer_alias
                         ELSE COALESCE(sender_name, '') END;

ALTER TABLE data_center_records ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
ALTER TABLE data_center_records ADD COLUMN customer_code TEXT NOT NULL DEFAULT '';
ALTER TABLE data_center_records ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
UPDATE data_center_records
SET customer_id = COALESCE(sender_id, ''),
    customer_name = CASE WHEN sender_customer <> '' THEN sender_customer
                         ELSE COALESCE(json_extract(record_json, '$.senderName'), '') END;

ALTER TABLE export_business_items ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
ALTER TABLE export_business_items ADD COLUMN customer_code TEXT NOT NULL DEFAULT '';
ALTER TABLE export_business_items ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
UPDATE export_business_items
SET customer_id = COALESCE(sender_id, ''),
    customer_name = CASE WHEN sender_customer_alias <> '' THEN sender_customer_alias
                         ELSE COALESCE(sender_name, '') END;
ALTER TABLE team_business_items ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
ALTER TABLE team_business_items ADD COLUMN customer_code TEXT NOT NULL DEFAULT '';
ALTER TABLE team_business_items ADD COLUMN customer_name TEXT NOT NULL DEFAULT '';
UPDATE team_business_items
SET customer_id = COALESCE(sender_id, ''),
    customer_name = CASE WHEN sender_customer_alias <> '' THEN sender_customer_alias
                         ELSE COALESCE(sender_name, '') END;

ALTER TABLE data_center_batches ADD COLUMN customer_id TEXT NOT NULL DEFAULT '';
UPDATE data_center_batches SET customer_id = sender_id;

CREATE TEMP TABLE customer_snapshot AS
SELECT default_sender_id AS customer_id,
       CASE WHEN json_valid(default_sender_snapshot_json) THEN default_sender_snapshot_json ELSE '{}' END AS snapshot
FROM (SELECT default_sender_id, default_sender_snapshot_json,
             row_number() OVER (PARTITION BY default_sender_id ORDER BY imported_at_ms DESC) AS newest
      FROM import_batches WHERE default_sender_id <> '')
WHERE newest = 1;
UPDATE batch_records
SET customer_code = COALESCE(json_extract(s.snapshot, '$.customerCode'), ''),
    customer_name = CASE
      WHEN batch_records.sender_customer_alias <> '' THEN batch_records.sender_customer_alias
      WHEN COALESCE(json_extract(s.snapshot, '$.customerAlias'), '') <> '' THEN json_extract(s.snapshot, '$.customerAlias')
      WHEN COALESCE(json_extract(s.snapshot, '$.name'), '') <> '' THEN json_extract(s.snapshot, '$.name')
      ELSE batch_records.customer_name END
FROM temp.customer_snapshot AS s WHERE s.customer_id = batch_records.customer_id;
UPDATE export_items
SET customer_code = COALESCE(json_extract(s.snapshot, '$.customerCode'), ''),
    customer_name = CASE
      WHEN export_items.sender_customer_alias <> '' THEN export_items.sender_customer_alias
      WHEN COALESCE(json_extract(s.snapshot, '$.customerAlias'), '') <> '' THEN json_extract(s.snapshot, '$.customerAlias')
      WHEN COALESCE(json_extract(s.snapshot, '$.name'), '') <> '' THEN json_extract(s.snapshot, '$.name')
      ELSE export_items.customer_name END
FROM temp.customer_snapshot AS s WHERE s.customer_id = export_items.customer_id;
UPDATE export_business_items
SET customer_code = COALESCE(json_extract(s.snapshot, '$.customerCode'), ''),
    customer_name = CASE
      WHEN export_business_items.sender_customer_alias <> '' THEN export_business_items.sender_customer_alias
      WHEN COALESCE(json_extract(s.snapshot, '$.customerAlias'), '') <> '' THEN json_extract(s.snapshot, '$.customerAlias')
      WHEN COALESCE(json_extract(s.snapshot, '$.name'), '') <> '' THEN json_extract(s.snapshot, '$.name')
      ELSE export_business_items.customer_name END
FROM temp.customer_snapshot AS s WHERE s.customer_id = export_business_items.customer_id;
DROP TABLE temp.customer_snapshot;

UPDATE data_center_records
SET record_json = json_set(record_json, '$.customerId', customer_id, '$.customerCode', customer_code,
                           '$.customerName', customer_name),
    original_saved_record_json = json_set(original_saved_record_json,
      '$.customerId', COALESCE(json_extract(original_saved_record_json, '$.senderId'), ''),
      '$.customerCode', '',
      '$.customerName', CASE
        WHEN COALESCE(json_extract(original_saved_record_json, '$.senderCustomerAlias'), '') <> ''
          THEN json_extract(original_saved_record_json, '$.senderCustomerAlias')
        WHEN COALESCE(json_extract(original_saved_record_json, '$.senderName'), '') <> ''
          THEN json_extract(original_saved_record_json, '$.senderName')
        ELSE '' END);

UPDATE workspace_state
SET records_json = (
  SELECT json_group_array(json(element)) FROM (
    SELECT CASE e.type
      WHEN 'object' THEN json_set(e.value,
        '$.customerId', COALESCE(json_extract(e.value, '$.senderId'), ''),
        '$.customerCode', '',
        '$.customerName', CASE
          WHEN COALESCE(json_extract(e.value, '$.senderCustomerAlias'), '') <> '' THEN json_extract(e.value, '$.senderCustomerAlias')
          WHEN COALESCE(json_extract(e.value, '$.senderName'), '') <> '' THEN json_extract(e.value, '$.senderName')
          ELSE '' END)
      WHEN 'array' THEN e.value
      WHEN 'true' THEN 'true'
      WHEN 'false' THEN 'false'
      ELSE json_quote(e.value) END AS element
    FROM json_each(workspace_state.records_json) AS e ORDER BY e.id));

UPDATE data_center_records SET sender_customer = COALESCE(json_extract(record_json, '$.senderName'), '');

CREATE INDEX idx_dc_customer_date ON data_center_records(customer_id, saved_at_ms);
CREATE INDEX idx_business_customer ON export_business_items(customer_id);
CREATE INDEX idx_business_event_customer ON export_business_items(export_event_id, customer_id);

UPDATE finance_dashboards
SET global_filters_json = json_set(global_filters_json, '$.customers', json(COALESCE(
  (SELECT CASE WHEN count(*) = 0 THEN NULL ELSE json_group_array(customer_id) END FROM (
     SELECT DISTINCT b.customer_id FROM export_business_items AS b
     WHERE b.customer_id <> ''
       AND (CASE WHEN b.sender_customer_alias <> '' THEN b.sender_customer_alias ELSE b.sender_name END)
           IN (SELECT value FROM json_each(finance_dashboards.global_filters_json, '$.customers'))
     ORDER BY b.customer_id)),
  '["legacy-unresolved-customer"]')))
WHERE json_type(global_filters_json, '$.customers') = 'array'
  AND json_array_length(global_filters_json, '$.customers') > 0;
)sql";

}  // namespace parcelory::storage::migrations::step_sql
