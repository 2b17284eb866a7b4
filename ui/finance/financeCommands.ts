// The finance commands as the dashboard model calls them, with the stored records normalised and
// the query answers typed.
import { invokeCommand } from "../lib/bridge";
import type { BusinessFilter, FinanceDashboardInput, FinanceWidgetInput } from "../lib/commands";
import { normalizeDashboards, type Dashboard, type GlobalFilters, type Widget } from "./dashboardModel";
import type { TemplatePayload } from "./dashboardTemplates";
import type { FinanceCatalogue, FinanceQuerySpec, QueryEntry, QueryResult } from "./financeTypes";
import type { BusinessBatch, BusinessLine } from "./reportLines";

export interface DashboardList {
  dashboards: Dashboard[];
  catalogue: FinanceCatalogue;
}

export async function listDashboards(): Promise<DashboardList> {
  const answer = await invokeCommand("finance_list_dashboards");
  return { dashboards: normalizeDashboards(answer.dashboards), catalogue: answer.catalog as FinanceCatalogue };
}

export async function initializeTemplates(payloads: TemplatePayload[]): Promise<void> {
  await invokeCommand("finance_initialize_templates", { dashboards: payloads });
}

export function dashboardInput(dashboard: Dashboard): FinanceDashboardInput {
  return {
    id: dashboard.id,
    name: dashboard.name,
    isDefault: dashboard.isDefault,
    sortOrder: dashboard.sortOrder,
    globalFiltersJson: JSON.stringify(dashboard.globalFilters),
    themeJson: JSON.stringify(dashboard.theme),
  };
}

export async function createDashboard(
  input: FinanceDashboardInput,
  template: TemplatePayload | null,
): Promise<{ id: string; dashboards: Dashboard[] }> {
  const answer = await invokeCommand("finance_create_dashboard", { input, template });
  return { id: answer.id, dashboards: normalizeDashboards(answer.dashboards) };
}

export async function saveDashboard(input: FinanceDashboardInput): Promise<void> {
  await invokeCommand("finance_save_dashboard", { input });
}

export async function saveDashboardFilters(dashboardId: string, filters: GlobalFilters): Promise<void> {
  await invokeCommand("finance_save_dashboard_filters", { dashboardId, globalFiltersJson: JSON.stringify(filters) });
}

export async function deleteDashboard(dashboardId: string): Promise<void> {
  await invokeCommand("finance_delete_dashboard", { dashboardId });
}

export async function duplicateDashboard(
  dashboardId: string,
  name: string,
): Promise<{ id: string; dashboards: Dashboard[] }> {
  const answer = await invokeCommand("finance_duplicate_dashboard", { dashboardId, name });
  return { id: answer.id, dashboards: normalizeDashboards(answer.dashboards) };
}

export function widgetInput(widget: Widget): FinanceWidgetInput {
  return {
    id: widget.id,
    dashboardId: widget.dashboardId,
    type: widget.type,
    title: widget.title,
    x: widget.x,
    y: widget.y,
    w: widget.w,
    h: widget.h,
    configJson: JSON.stringify(widget.config),
    sortOrder: widget.sortOrder,
  };
}

export async function saveWidget(widget: Widget): Promise<void> {
  await invokeCommand("finance_save_widget", { widget: widgetInput(widget) });
}

export async function deleteWidget(widgetId: string): Promise<void> {
  await invokeCommand("finance_delete_widget", { widgetId });
}

export async function saveLayout(dashboardId: string, widgets: readonly Widget[]): Promise<void> {
  const items = widgets.map(({ id, x, y, w, h }) => ({ id, x, y, w, h }));
  await invokeCommand("finance_save_layout", { dashboardId, items });
}

export async function resetDashboard(dashboardId: string, template: TemplatePayload): Promise<void> {
  await invokeCommand("finance_reset_dashboard", { dashboardId, template });
}

export async function queryWidget(spec: FinanceQuerySpec): Promise<QueryResult> {
  return (await invokeCommand("finance_query_widget", { spec })) as QueryResult;
}

// One entry per spec, in order; a failing spec is its own entry.
export async function queryWidgets(specs: readonly FinanceQuerySpec[]): Promise<QueryEntry[]> {
  if (specs.length === 0) return [];
  return (await invokeCommand("finance_query_widgets", { specs })) as QueryEntry[];
}

// The business lines of saved exports under the filter, as the back end freezes and types them.
export async function listBusinessLines(filter: BusinessFilter): Promise<BusinessLine[]> {
  return (await invokeCommand("warehouse_list_business_items", { filter })) as BusinessLine[];
}

// The export batches with lines under the filter; the filter's batch is not asked for.
export async function listBusinessBatches(filter: BusinessFilter): Promise<BusinessBatch[]> {
  const batches = await invokeCommand("warehouse_list_business_batches", { filter: { ...filter, exportEventId: "" } });
  return batches as BusinessBatch[];
}

// The export profile an export was made with, as stored: JSON text, or "".
export async function exportProfileSnapshot(eventId: string): Promise<string> {
  return invokeCommand("warehouse_export_profile_snapshot", { eventId });
}

// Asks where to save the workbook; the saved path, or null when the user cancels.
export async function saveReportWorkbook(fileName: string, bytes: Uint8Array): Promise<string | null> {
  return invokeCommand("save_export_file", { defaultPath: fileName, format: "xlsx", bytes: Array.from(bytes) });
}
