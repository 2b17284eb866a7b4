// The back end's document-template commands and the order search, as the designer calls them.
// Outside the desktop shell the list and the search give nothing, the picker and the picture
// reader do nothing; the other calls go to the bridge, which refuses them.

import { invokeCommand, isDesktopShell } from "../lib/bridge";
import type { DocumentTemplate, ElementConfig, TemplateElement } from "./documentModel";

export const SEARCH_LIMIT = 30;

const record = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
const textOf = (value: unknown, fallback = "") => (typeof value === "string" ? value : fallback);
const numberOf = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

export function elementFromJson(value: unknown): TemplateElement {
  const item = record(value);
  const config = record(item.config) as ElementConfig;
  return {
    id: textOf(item.id),
    type: textOf(item.type, "field"),
    dataField: textOf(item.dataField),
    x: numberOf(item.x, 0),
    y: numberOf(item.y, 0),
    width: numberOf(item.width, 40),
    height: numberOf(item.height, 8),
    fontFamily: textOf(item.fontFamily),
    fontSize: numberOf(item.fontSize, 9),
    fontWeight: textOf(item.fontWeight, "normal"),
    fontStyle: textOf(item.fontStyle, "normal"),
    textDecoration: textOf(item.textDecoration, "none"),
    align: textOf(item.align, "left"),
    verticalAlign: textOf(item.verticalAlign, "middle"),
    wrap: item.wrap === true,
    autoFit: item.autoFit === true,
    zIndex: numberOf(item.zIndex, 0),
    config,
  };
}

export function templateFromJson(value: unknown): DocumentTemplate {
  const template = record(value);
  return {
    id: textOf(template.id),
    name: textOf(template.name),
    templateType: textOf(template.templateType, "shipping_note"),
    paperWidthMm: numberOf(template.paperWidthMm, 100),
    paperHeightMm: numberOf(template.paperHeightMm, 180),
    orientation: textOf(template.orientation, "portrait"),
    isDefault: template.isDefault === true,
    enabled: template.enabled !== false,
    createdAtMs: typeof template.createdAtMs === "number" ? template.createdAtMs : undefined,
    updatedAtMs: typeof template.updatedAtMs === "number" ? template.updatedAtMs : undefined,
    items: Array.isArray(template.items) ? template.items.map(elementFromJson) : [],
  };
}

export async function listPrintTemplates(): Promise<DocumentTemplate[]> {
  if (!isDesktopShell()) return [];
  const result = await invokeCommand("print_templates_list");
  const templates = record(result).templates;
  return Array.isArray(templates) ? templates.map(templateFromJson) : [];
}

// What a save sends: the template as the designer holds it.
export interface PrintTemplateSaveInput {
  id: string;
  name: string;
  templateType: string;
  paperWidthMm: number;
  paperHeightMm: number;
  orientation: string;
  isDefault: boolean;
  enabled: boolean;
  items: TemplateElement[];
}

export async function savePrintTemplate(input: PrintTemplateSaveInput): Promise<DocumentTemplate> {
  return templateFromJson(await invokeCommand("print_template_save", { input }));
}

export async function duplicatePrintTemplate(id: string, name = ""): Promise<DocumentTemplate> {
  return templateFromJson(await invokeCommand("print_template_duplicate", { id, name }));
}

export async function deletePrintTemplate(id: string): Promise<void> {
  await invokeCommand("print_template_delete", { id });
}

export async function setDefaultPrintTemplate(id: string): Promise<void> {
  await invokeCommand("print_template_set_default", { id });
}

// The managed picture the seller picked, or null when the dialog was cancelled.
export async function pickTemplateImage(): Promise<{ path: string } | null> {
  if (!isDesktopShell()) return null;
  const picked = await invokeCommand("print_template_pick_image");
  return picked && typeof picked.path === "string" ? { path: picked.path } : null;
}

export async function templateAssetDataUrl(path: string): Promise<string> {
  if (!isDesktopShell()) return "";
  const url = await invokeCommand("print_template_asset_data_url", { path });
  return typeof url === "string" ? url : "";
}

// Formal orders whose fields contain the keyword; nothing for a blank keyword.
export async function searchFormalOrders(keyword: string, limit = SEARCH_LIMIT): Promise<readonly object[]> {
  const trimmed = keyword.trim();
  if (!isDesktopShell() || trimmed === "") return [];
  const orders = await invokeCommand("data_center_search_orders", { keyword: trimmed, limit });
  return Array.isArray(orders) ? orders : [];
}
