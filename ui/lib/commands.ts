// The back end's commands as the interface calls them: each name with its arguments and its
// result, as carried by the bridge (JSON, camelCase arguments). `invokeCommand` is typed by this
// map, so a caller can neither invent a name nor pick its own result type. A command joins the
// map when the interface first calls it; every name here is in the back end's command table
// (src/app/command_table.cpp), which a test checks.

import type { ChannelObject } from "./bridge";

// The update state as the back end records it.
export interface AppUpdateState {
  phase: string;
  status: string;
  error: string;
  currentVersion: string;
  displayVersion: string;
  buildNumber: number;
  targetVersion: string;
  targetDisplayVersion: string;
  targetBuildNumber: number;
  releaseNotes: string;
  totalBytes: number | null;
  downloadedBytes: number;
  progress: number;
  canInstall: boolean;
  canCancel: boolean;
  skippedVersion: string;
  previousVersion: string;
}

// The profile reply of the control center, as far as the interface reads it.
export interface AccountProfile {
  user_name?: unknown;
  avatar?: unknown;
  [key: string]: unknown;
}

// A finance dashboard and a widget as the back end stores them; configuration, global filters
// and theme are JSON text.
export interface FinanceDashboardInput {
  id: string;
  name: string;
  isDefault: boolean;
  sortOrder: number;
  globalFiltersJson: string;
  themeJson: string;
}

export interface FinanceWidgetInput {
  id: string;
  dashboardId: string;
  type: string;
  title: string;
  x: number;
  y: number;
  w: number;
  h: number;
  configJson: string;
  sortOrder: number;
}

// The saved workspace as the back end stores it; its records are in their stored camelCase form
// (capture's `RecordSnapshot`), which the workspace module converts.
export interface StoredWorkspace {
  sourceText: string;
  records: readonly object[];
  mode: string;
  accumulate: boolean;
  oneBoxPerRow: boolean;
  defaultSenderId: string;
  currentBatchIds: string[];
  importedAtMs?: number | null;
  timezoneOffsetMinutes?: number | null;
  inputMethod?: string | null;
  sourceBatchId?: string | null;
  sessionId: string;
  updatedAtMs: number;
}

// One recognition run as the history stores it.
export interface RecognitionBatch {
  id: string;
  importedAtMs: number;
  timezoneOffsetMinutes: number;
  inputMethod: string;
  parseMode: string;
  sourceText: string;
  parseStartedAtMs: number;
  parsedAtMs: number;
  finishedAtMs: number;
  defaultSenderId: string;
  defaultSenderSnapshotJson: string;
  title: string;
  note: string;
  sourceBatchId: string;
  adminDivisionVersion: string;
  oneBoxPerRow: boolean;
}

// This workstation's provenance stamp, as far as the interface reads it.
export interface TeamOrigin {
  operatorId?: unknown;
  [key: string]: unknown;
}

export interface TeamOperator {
  operatorId: string;
  operatorName: string;
  employeeNo: string;
}

// The team with its staff list and this workstation's origin.
export interface TeamIdentityState {
  origin: TeamOrigin;
  team: { teamId: string; teamName: string; operators: TeamOperator[] };
}

// What a saved identity answers: the identity with this workstation's business items and the
// newest transfer-log rows.
export interface TeamState extends TeamIdentityState {
  items: object[];
  logs: object[];
}

// The mode arguments of an AI request: the built-in gateway with the signed-in phone, or the
// user's own provider.
export type AiModeArgs =
  | { mode: "builtin"; phone: string; clientRttMs?: number; model?: string }
  | { mode: "byok"; baseUrl: string; model: string };

// The result payload of the two AI commands.
export interface AiResult {
  rows: Array<Record<string, unknown>> | null;
  error: string | null;
  inputContent: string;
  outputContent: string;
  usage: Record<string, unknown>;
  mode: string;
  requestId: string;
  model: string;
  billing: unknown;
  timings: unknown;
}

// An export as it is frozen before its file is built; items are the orders' stored form.
export interface ExportInput {
  eventId: string;
  requestedAtMs: number;
  units: number;
  fileName: string;
  format: string;
  scope: string;
  exportProfileSnapshotJson: string;
  items: readonly object[];
}

// How an export ended; savedAtMs only when a file was written.
export interface ExportFinishInput {
  eventId: string;
  outcome: string;
  fileName: string;
  filePath: string;
  savedAtMs?: number;
  finishedAtMs: number;
}

// The export history's filter; a bound that is not set is left out.
export interface ExportHistoryFilter {
  query?: string;
  outcome?: string;
  minUnits?: number;
  maxUnits?: number;
  dateFromMs?: number;
  dateToMs?: number;
}

export interface ExportSummary {
  eventId: string;
  requestedAtMs: number;
  savedAtMs: number | null;
  finishedAtMs: number | null;
  units: number;
  fileName: string;
  filePath: string;
  outcome: string;
  format: string;
  scope: string;
  legacySummaryOnly: boolean;
  createdAtMs: number;
}

export interface ExportHistoryPage {
  items: ExportSummary[];
  page: number;
  pageSize: number;
  hasMore: boolean;
}

export interface ExportDetail extends ExportSummary {
  exportProfileSnapshotJson: string;
  items: object[];
}

// One formal batch of the order center with its per-batch counts.
export interface FormalBatchSummary {
  id: string;
  savedAtMs: number;
  operatorName: string;
  operatorId: string;
  customerId: string;
  customerName: string;
  recordCount: number;
  totalUnits: number;
  notExportedCount: number;
  exportedCount: number;
  failedCount: number;
  normalCount: number;
  problemCount: number;
}

// One page of formal orders with the summary counts over every order the filter matches; the
// items are the back end's objects, which the workbench's formal-order mapper converts, each
// without its first-saved record (data_center_selected reads an order whole).
export interface FormalOrderPage {
  items: readonly object[];
  total: number;
  totalUnits: number;
  exportedCount: number;
  notExportedCount: number;
  failedCount: number;
  problemCount: number;
  customerCount: number;
  operatorCount: number;
  hasMore: boolean;
  page: number;
  pageSize: number;
}

export interface FormalOrderStats extends FormalOrderPage {
  groups: ReadonlyArray<{ id: string; name: string; count: number; units: number }>;
}

export interface FulfilmentCounts {
  [view: string]: number | Record<string, number> | undefined;
  kinds?: Record<string, number>;
}

export interface TodayWaybillMetrics {
  dayStartMs: number;
  acquired: number;
  discarded: number;
  printSucceeded: number;
  printFailed: number;
  acquireFailed: number;
}

// The merchant token and the cloud-print component as the shipping page sees them.
export interface CainiaoAccountStatus {
  tokenConfigured: boolean;
  printClientDetected: boolean;
}

// One page of print tasks rebuilt from the waybill events.
export interface ShippingPrintTasks {
  tasks: readonly object[];
  total: number;
  firstTaskAtMs: number | null;
}

export interface OrderFilterOptions {
  operators: ReadonlyArray<{ id: string; name: string }>;
  senders: ReadonlyArray<{ id: string; name: string }>;
  customers: ReadonlyArray<{ id: string; name: string }>;
  batches: ReadonlyArray<{ id: string; name: string }>;
}

export interface FormalBatchPage {
  items: FormalBatchSummary[];
  page: number;
  pageSize: number;
  total: number;
  hasMore: boolean;
}

// The filter of the business-line listings: local day bounds (the end exclusive), a customer and
// an export batch, empty for all.
export interface BusinessFilter {
  dateFromMs?: number;
  dateToMs?: number;
  customerId: string;
  exportEventId: string;
}

type NoArgs = Record<string, never>;

// One entry of the map: the arguments the command takes and what it answers.
interface Command<Args, Result> {
  readonly args: Args;
  readonly result: Result;
}

export interface CommandMap {
  // Identity, account and application updates
  cancel_app_update_download: Command<NoArgs, AppUpdateState>;
  check_app_update: Command<{ background: boolean }, AppUpdateState>;
  control_account_profile: Command<{ phone: string; profile: { name: string; avatar: string } | null }, AccountProfile>;
  control_change_pin: Command<{ phone: string; oldPin: string; newPin: string }, unknown>;
  control_login: Command<{ phone: string; securityPin: string }, unknown>;
  control_logout: Command<NoArgs, null>;
  control_register: Command<{ phone: string; name: string; securityPin: string }, unknown>;
  get_app_update_state: Command<NoArgs, AppUpdateState>;
  get_device_id: Command<NoArgs, string>;
  install_app_update: Command<{ onEvent: ChannelObject }, null>;
  set_app_update_guard: Command<{ key: string; active: boolean }, null>;
  skip_app_update_version: Command<NoArgs, AppUpdateState>;
  // Order capture and recognition
  ai_gateway_ping: Command<{ phone: string }, { nonce?: unknown } | null>;
  calibrate_addresses_with_ai: Command<{ payload: string } & AiModeArgs, AiResult>;
  clear_ai_api_key: Command<NoArgs, null>;
  get_ai_gateway_config: Command<{ phone: string }, Record<string, unknown>>;
  get_ai_wallet: Command<{ phone: string }, { wallet?: unknown } | null>;
  get_deepseek_balance: Command<{ baseUrl: string }, Record<string, unknown>>;
  has_ai_api_key: Command<NoArgs, boolean>;
  parse_address_with_ai: Command<{ text: string; regionOnly?: boolean } & AiModeArgs, AiResult>;
  save_ai_api_key: Command<{ apiKey: string }, null>;
  sync_ai_usage: Command<
    { phone: string; events: readonly object[] },
    { accepted_event_ids?: unknown; duplicate_event_ids?: unknown } | null
  >;
  test_ai_connection: Command<
    { mode: "builtin"; phone: string } | { mode: "byok"; baseUrl: string; model: string },
    { message?: unknown; model?: unknown } | string | null
  >;
  use_ai_session_key: Command<{ apiKey: string }, null>;
  clipboard_write_local: Command<{ text: string }, null>;
  clipboard_monitor_enable: Command<{ enabled: boolean; session?: string; sender?: unknown }, null>;
  clipboard_monitor_sender: Command<{ sender: unknown }, null>;
  auto_capture_window: Command<{ visible: boolean; statsOnly?: boolean; target?: string }, null>;
  auto_capture_review: Command<NoArgs, null>;
  ocr_image: Command<{ bytes: number[]; mimeType: string }, string>;
  // Local data, backup and the saved workspace
  history_database_path: Command<NoArgs, string>;
  history_export_backup: Command<NoArgs, string | null>;
  history_restore_backup: Command<NoArgs, string | null>;
  // Recognition history, export files and the one-shot history migrations
  history_migrate_legacy: Command<{ items: Array<Record<string, unknown>> }, boolean>;
  history_create_batch: Command<{ batch: RecognitionBatch }, null>;
  // Records may carry `sourceTextIndex` into `sourceTexts` in place of `sourceText`.
  history_save_batch_records: Command<
    { batchId: string; records: readonly object[]; updatedAtMs: number; sourceTexts?: readonly string[] },
    null
  >;
  migrate_customer_snapshots: Command<
    { customers: Array<{ id: string; customerCode: string; customerName: string }> },
    null
  >;
  save_export_file: Command<{ defaultPath: string; format: string; bytes: number[] }, string | null>;
  select_export_directory: Command<NoArgs, string | null>;
  write_export_file: Command<{ directory: string; fileName: string; bytes: number[] }, string>;
  // The export trace
  history_create_export: Command<{ export: ExportInput }, null>;
  history_finish_export: Command<{ finish: ExportFinishInput }, null>;
  history_get_export: Command<{ eventId: string }, ExportDetail | null>;
  history_list_exports: Command<{ filter: ExportHistoryFilter; page: number; pageSize: number }, ExportHistoryPage>;
  workspace_load: Command<NoArgs, StoredWorkspace | null>;
  workspace_save: Command<{ workspace: StoredWorkspace; sourceTexts?: readonly string[] }, null>;
  // Warehouse
  warehouse_check_export_stock: Command<{ recordIds: string[] }, null>;
  warehouse_delete_sender_prices: Command<{ senderId: string }, unknown>;
  // The customer prices of ui/warehouse/customerPrices.ts.
  warehouse_list_sender_prices: Command<{ senderId: string }, readonly object[]>;
  warehouse_set_sender_price: Command<
    { senderId: string; skuId: string; priceCents: number | null; updatedAtMs: number },
    null
  >;
  warehouse_set_sender_prices: Command<
    { senderId: string; prices: ReadonlyArray<{ skuId: string; priceCents: number | null }>; updatedAtMs: number },
    null
  >;
  // Every SKU in the camelCase form of ui/warehouse/skuRecord.ts.
  warehouse_list_skus: Command<NoArgs, readonly object[]>;
  warehouse_save_sku: Command<{ sku: object }, null>;
  warehouse_import_skus: Command<{ skus: readonly object[] }, null>;
  warehouse_update_skus: Command<{ patches: readonly object[]; updatedAtMs: number }, null>;
  warehouse_delete_sku: Command<{ skuId: string }, null>;
  warehouse_adjust_stock: Command<{ skuId: string; delta: number; updatedAtMs: number }, null>;
  warehouse_batch_adjust_stock: Command<
    { skuIds: readonly string[]; mode: string; amount: number; updatedAtMs: number },
    null
  >;
  warehouse_get_settings: Command<NoArgs, { stockDeductionMode: string }>;
  warehouse_set_settings: Command<{ settings: { stockDeductionMode: string } }, null>;
  // The business lines that saved exports froze, as ui/finance reads them.
  warehouse_list_business_items: Command<{ filter: BusinessFilter }, readonly object[]>;
  warehouse_list_business_batches: Command<{ filter: BusinessFilter }, readonly object[]>;
  warehouse_export_profile_snapshot: Command<{ eventId: string }, string>;
  // Finance dashboards: the stored records and queries that ui/finance normalises and types.
  finance_list_dashboards: Command<NoArgs, { dashboards: readonly object[]; catalog: object }>;
  finance_initialize_templates: Command<
    { dashboards: readonly object[] },
    { created: boolean; dashboards: readonly object[] }
  >;
  finance_create_dashboard: Command<
    { input: FinanceDashboardInput; template: object | null },
    { id: string; dashboards: readonly object[] }
  >;
  finance_save_dashboard: Command<{ input: FinanceDashboardInput }, null>;
  finance_save_dashboard_filters: Command<{ dashboardId: string; globalFiltersJson: string }, null>;
  finance_delete_dashboard: Command<{ dashboardId: string }, null>;
  finance_duplicate_dashboard: Command<
    { dashboardId: string; name: string },
    { id: string; dashboards: readonly object[] }
  >;
  finance_save_widget: Command<{ widget: FinanceWidgetInput }, null>;
  finance_delete_widget: Command<{ widgetId: string }, null>;
  finance_save_layout: Command<
    { dashboardId: string; items: ReadonlyArray<{ id: string; x: number; y: number; w: number; h: number }> },
    null
  >;
  finance_reset_dashboard: Command<{ dashboardId: string; template: object }, null>;
  finance_query_widget: Command<{ spec: object }, object>;
  finance_query_widgets: Command<
    { specs: readonly object[] },
    ReadonlyArray<{ ok: boolean; result?: object; error?: string }>
  >;
  // Order center
  data_center_save_batch: Command<
    { records: readonly object[]; senderId: string; operator: string; savedAtMs: number; sessionId: string },
    string
  >;
  // Formal orders as the back end's objects, which the workbench's formal-order mapper converts.
  data_center_get_batch: Command<{ batchId: string }, readonly object[]>;
  data_center_list_batches: Command<{ page: number; pageSize: number }, FormalBatchPage>;
  data_center_selected: Command<{ ids: string[] }, readonly object[]>;
  // The filter is the order center's filter object of ui/orders/orderFilter.ts.
  data_center_list_records: Command<{ filter: object }, FormalOrderPage>;
  data_center_fulfillment_counts: Command<{ filter: object }, FulfilmentCounts>;
  data_center_delete_records: Command<{ ids: string[] }, null>;
  data_center_all_records: Command<{ filter: object }, readonly object[]>;
  // Edited orders in their stored form; a single edit fails when the order changed since it was read.
  data_center_update_record: Command<{ record: object; expectedUpdatedAtMs: number }, null>;
  data_center_update_records: Command<{ records: readonly object[] }, null>;
  data_center_match_skus: Command<
    { filter: object; rules: readonly object[] },
    { total: number; matched: number; updated: number }
  >;
  data_center_stats: Command<{ filter: object }, FormalOrderStats>;
  data_center_options: Command<NoArgs, OrderFilterOptions>;
  shipping_local_today_metrics: Command<{ dayStartMs: number }, TodayWaybillMetrics>;
  // Waybills: merchant token, logistics gateway (replies as the gateway gives them), cloud-print
  // component, shipping cache, print tasks and the orders' waybill state and events.
  cainiao_set_token: Command<{ token: string }, null>;
  cainiao_clear_token: Command<NoArgs, null>;
  cainiao_account_status: Command<NoArgs, CainiaoAccountStatus>;
  cainiao_query_subscriptions: Command<{ phone: string; cpCode: string }, object>;
  cainiao_standard_templates: Command<{ phone: string; cpCode: string; standardWaybillType: string }, object>;
  cainiao_waybill_get: Command<{ phone: string; payload: object }, object>;
  cainiao_waybill_update: Command<{ phone: string; payload: object }, object>;
  cainiao_waybill_discard: Command<{ phone: string; payload: object }, object>;
  cainiao_print_detect: Command<NoArgs, object>;
  cainiao_print_get_printers: Command<NoArgs, object>;
  cainiao_print_get_status: Command<NoArgs, object>;
  cainiao_print_documents: Command<{ documents: readonly object[]; printer?: string }, object>;
  cainiao_print_preview_documents: Command<{ documents: readonly object[] }, object>;
  cainiao_save_preview_pdf: Command<{ url: string; fileName: string }, string | null>;
  cainiao_read_preview_pdf: Command<{ url: string }, readonly number[]>;
  cainiao_print_get_task_status: Command<{ taskId: string }, object>;
  shipping_cache_load: Command<NoArgs, Record<string, unknown>>;
  shipping_cache_save_subscriptions: Command<
    { subscriptions: readonly object[]; fetchedAtMs: number; merchantContextId: string },
    null
  >;
  shipping_cache_save_templates: Command<
    { templates: readonly object[]; fetchedAtMs: number; merchantContextId: string },
    null
  >;
  shipping_print_tasks: Command<{ limit: number; offset: number }, ShippingPrintTasks>;
  data_center_waybill_events: Command<{ recordId: string }, readonly object[]>;
  data_center_append_waybill_event: Command<{ event: object }, null>;
  data_center_set_waybill_state: Command<{ input: object }, null>;
  data_center_orders_by_ids: Command<{ ids: string[] }, readonly object[]>;
  // The newest formal order printed with a standard template, or null.
  data_center_recent_for_template: Command<{ templateUrl: string }, object | null>;
  // Document templates and the order search of the template designer, in the forms of
  // ui/shipping/documentModel.ts.
  print_templates_list: Command<NoArgs, { templates?: readonly object[] }>;
  print_template_save: Command<{ input: object }, object>;
  print_template_duplicate: Command<{ id: string; name: string }, object>;
  print_template_delete: Command<{ id: string }, null>;
  print_template_set_default: Command<{ id: string }, null>;
  print_template_pick_image: Command<NoArgs, { path: string; resourceId: string } | null>;
  print_template_asset_data_url: Command<{ path: string }, string>;
  data_center_search_orders: Command<{ keyword: string; limit: number }, readonly object[]>;
  data_center_distinct_values: Command<
    { filter: object; column: string; search: string },
    ReadonlyArray<{ value: string; count: number }>
  >;
  // Team
  team_current_origin: Command<NoArgs, TeamOrigin>;
  team_identity_state: Command<NoArgs, TeamIdentityState>;
  team_operator_select: Command<{ operatorId: string }, TeamIdentityState>;
  team_identity_save: Command<
    { teamName: string; workstationName: string; operatorId: string; operators: TeamOperator[] },
    TeamState
  >;
  team_config_preview: Command<{ local: LocalTeamPreferences }, TeamConfigReview | null>;
  team_config_confirm: Command<
    { token: string; local: LocalTeamPreferences; selected: string[]; allowTeamChange: boolean },
    TeamConfigConfirmation
  >;
  team_config_import: Command<
    { local: LocalTeamPreferences; replaceExisting: boolean; allowTeamChange: boolean },
    TeamConfigReview | null
  >;
  team_config_export: Command<{ preferences: LocalTeamPreferences }, string | null>;
  team_preview_discard: Command<{ token: string }, null>;
  team_config_pending: Command<NoArgs, PendingTeamPreferences | null>;
  team_config_acknowledge: Command<NoArgs, null>;
  team_state: Command<NoArgs, TeamSummary>;
  team_receive_preview: Command<NoArgs, TeamReceivePreview | null>;
  team_receive_confirm: Command<{ token: string }, TeamImportResult>;
  team_selection_export: Command<
    { scope: string; dateFromMs: number | null; dateToMs: number | null; selectedIds: string[] },
    string | null
  >;
}

// One business line as the team summary lists it: frozen at export, here or on a colleague's
// workstation, and known by its global item id. Prices are integer cents or null.
export interface TeamBusinessItem {
  globalItemId: string;
  originTeamId: string;
  globalOrderId: string;
  originWorkstationId: string;
  originWorkstationName: string;
  originOperatorId: string;
  originOperatorEmployeeNo: string;
  originOperatorName: string;
  originExportEventId: string;
  originOrderIndex: number;
  originCreatedAtMs: number;
  customerId: string;
  customerCode: string;
  customerName: string;
  senderId: string;
  senderCustomerAlias: string;
  senderName: string;
  skuId: string;
  skuCode: string;
  productShortName: string;
  specName: string;
  quantity: number;
  costPriceCents: number | null;
  agentPriceCents: number | null;
  retailPriceCents: number | null;
  matchStatus: string;
}

// One row of the transfer log of data packages.
export interface TeamTransferLog {
  direction: "import" | "export";
  packageId: string;
  occurredAtMs: number;
  localWorkstationId: string;
  localWorkstationName: string;
  packageCreatorWorkstationId: string;
  packageCreatorWorkstationName: string;
  itemCount: number;
  newItemCount: number;
  duplicateItemCount: number;
  fileName: string;
  packageCreatedAtMs: number | null;
}

export interface TeamSummary extends TeamIdentityState {
  items: TeamBusinessItem[];
  logs: TeamTransferLog[];
}

// The header of a data package, as far as the interface reads it.
export interface TeamPackageManifest {
  teamId: string;
  packageId: string;
  packageCreatedAtMs: number;
  packageCreatorWorkstationId: string;
  packageCreatorWorkstationName: string;
  itemCount: number;
  [key: string]: unknown;
}

export interface TeamReceivePreview {
  token: string;
  fileName: string;
  manifest: TeamPackageManifest;
  newItemCount: number;
  duplicateItemCount: number;
  teamMatches: boolean;
}

export interface TeamImportResult {
  packageId: string;
  itemCount: number;
  newItemCount: number;
  duplicateItemCount: number;
}

// Merged team preferences waiting to be stored locally; only these three sections are applied.
export interface PendingTeamPreferences {
  senders: unknown;
  rules: unknown;
  exportProfile: unknown;
}

// This workstation's preferences as a configuration import compares and an export carries them.
export interface LocalTeamPreferences {
  senders: readonly object[];
  rules: readonly object[];
  exportProfile: object;
}

// One compared configuration item: new here, the same, or differing in the listed fields.
export interface TeamConfigChange {
  key: string;
  label: string;
  kind: "new" | "same" | "conflict";
  fields: Array<{ name: string; current: unknown; incoming: unknown }>;
}

// What a configuration package would change, kept under its token until confirmed or discarded.
export interface TeamConfigReview {
  token: string;
  fileName: string;
  added: number;
  unchanged: number;
  conflicts: number;
  teamChanged: boolean;
  currentTeamName: string;
  incomingTeamName: string;
  changes: TeamConfigChange[];
}

export interface TeamConfigConfirmation {
  preferences: PendingTeamPreferences;
  added: number;
  updated: number;
  unchanged: number;
  kept: number;
  teamChanged: boolean;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<N extends CommandName> = CommandMap[N]["args"];
export type CommandResult<N extends CommandName> = CommandMap[N]["result"];

// The arguments as a call site passes them: optional when the command takes none.
export type CommandArgList<N extends CommandName> =
  NoArgs extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

// Every name of the map at run time, in the map's order; the compiler keeps the two equal.
const NAMES: { readonly [N in CommandName]: true } = {
  cancel_app_update_download: true,
  check_app_update: true,
  control_account_profile: true,
  control_change_pin: true,
  control_login: true,
  control_logout: true,
  control_register: true,
  get_app_update_state: true,
  get_device_id: true,
  install_app_update: true,
  set_app_update_guard: true,
  skip_app_update_version: true,
  ai_gateway_ping: true,
  calibrate_addresses_with_ai: true,
  clear_ai_api_key: true,
  get_ai_gateway_config: true,
  get_ai_wallet: true,
  get_deepseek_balance: true,
  has_ai_api_key: true,
  parse_address_with_ai: true,
  save_ai_api_key: true,
  sync_ai_usage: true,
  test_ai_connection: true,
  use_ai_session_key: true,
  clipboard_write_local: true,
  clipboard_monitor_enable: true,
  clipboard_monitor_sender: true,
  auto_capture_window: true,
  auto_capture_review: true,
  ocr_image: true,
  history_database_path: true,
  history_export_backup: true,
  history_restore_backup: true,
  history_migrate_legacy: true,
  history_create_batch: true,
  history_save_batch_records: true,
  migrate_customer_snapshots: true,
  save_export_file: true,
  select_export_directory: true,
  write_export_file: true,
  history_create_export: true,
  history_finish_export: true,
  history_get_export: true,
  history_list_exports: true,
  workspace_load: true,
  workspace_save: true,
  warehouse_check_export_stock: true,
  warehouse_delete_sender_prices: true,
  warehouse_list_sender_prices: true,
  warehouse_set_sender_price: true,
  warehouse_set_sender_prices: true,
  warehouse_list_skus: true,
  warehouse_save_sku: true,
  warehouse_import_skus: true,
  warehouse_update_skus: true,
  warehouse_delete_sku: true,
  warehouse_adjust_stock: true,
  warehouse_batch_adjust_stock: true,
  warehouse_get_settings: true,
  warehouse_set_settings: true,
  warehouse_list_business_items: true,
  warehouse_list_business_batches: true,
  warehouse_export_profile_snapshot: true,
  finance_list_dashboards: true,
  finance_initialize_templates: true,
  finance_create_dashboard: true,
  finance_save_dashboard: true,
  finance_save_dashboard_filters: true,
  finance_delete_dashboard: true,
  finance_duplicate_dashboard: true,
  finance_save_widget: true,
  finance_delete_widget: true,
  finance_save_layout: true,
  finance_reset_dashboard: true,
  finance_query_widget: true,
  finance_query_widgets: true,
  data_center_save_batch: true,
  data_center_get_batch: true,
  data_center_list_batches: true,
  data_center_selected: true,
  data_center_list_records: true,
  data_center_fulfillment_counts: true,
  data_center_delete_records: true,
  data_center_all_records: true,
  data_center_update_record: true,
  data_center_update_records: true,
  data_center_match_skus: true,
  data_center_stats: true,
  data_center_options: true,
  shipping_local_today_metrics: true,
  cainiao_set_token: true,
  cainiao_clear_token: true,
  cainiao_account_status: true,
  cainiao_query_subscriptions: true,
  cainiao_standard_templates: true,
  cainiao_waybill_get: true,
  cainiao_waybill_update: true,
  cainiao_waybill_discard: true,
  cainiao_print_detect: true,
  cainiao_print_get_printers: true,
  cainiao_print_get_status: true,
  cainiao_print_documents: true,
  cainiao_print_preview_documents: true,
  cainiao_save_preview_pdf: true,
  cainiao_read_preview_pdf: true,
  cainiao_print_get_task_status: true,
  shipping_cache_load: true,
  shipping_cache_save_subscriptions: true,
  shipping_cache_save_templates: true,
  shipping_print_tasks: true,
  data_center_waybill_events: true,
  data_center_append_waybill_event: true,
  data_center_set_waybill_state: true,
  data_center_orders_by_ids: true,
  data_center_recent_for_template: true,
  print_templates_list: true,
  print_template_save: true,
  print_template_duplicate: true,
  print_template_delete: true,
  print_template_set_default: true,
  print_template_pick_image: true,
  print_template_asset_data_url: true,
  data_center_search_orders: true,
  data_center_distinct_values: true,
  team_current_origin: true,
  team_identity_state: true,
  team_operator_select: true,
  team_identity_save: true,
  team_config_preview: true,
  team_config_confirm: true,
  team_config_import: true,
  team_config_export: true,
  team_preview_discard: true,
  team_config_pending: true,
  team_config_acknowledge: true,
  team_state: true,
  team_receive_preview: true,
  team_receive_confirm: true,
  team_selection_export: true,
};

export const COMMAND_NAMES = Object.keys(NAMES) as readonly CommandName[];

export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(NAMES, name);
}
