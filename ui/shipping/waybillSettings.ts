// The waybill settings of this workstation, in the web view's local storage as plain text. A read
// that fails or finds nothing gives "", an empty value removes its key, storage errors are ignored.

import { asObject } from "./waybillRecords";

export const DEFAULT_CP_KEY = "velto_shipping_default_cp";
export const DEFAULT_PRINTER_KEY = "velto_shipping_default_printer";
export const DEFAULT_TEMPLATE_KEY = "velto_shipping_default_template";
export const PRINTER_BINDING_KEY = "velto_shipping_template_printer_binding";
export const BATCH_SIZE_KEY = "velto_shipping_batch_size";
export const BALANCE_THRESHOLD_KEY = "velto_shipping_balance_threshold";

export const BATCH_SIZES = [1, 2, 5, 10] as const;
export const MAX_BATCH_SIZE = 10;
const DEFAULT_BALANCE_THRESHOLD = 20;

function readText(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function writeText(key: string, value: string): void {
  try {
    if (value === "") window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // A full or disabled storage keeps the old setting.
  }
}

export const readDefaultCp = (): string => readText(DEFAULT_CP_KEY);
export const writeDefaultCp = (code: string): void => writeText(DEFAULT_CP_KEY, code.trim().toUpperCase());

export const readDefaultPrinter = (): string => readText(DEFAULT_PRINTER_KEY);
export const writeDefaultPrinter = (name: string): void => writeText(DEFAULT_PRINTER_KEY, name.trim());

export interface DefaultTemplate {
  cpCode: string;
  standardWaybillType: string;
  templateUrl: string;
}

export function readDefaultTemplate(): DefaultTemplate | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readText(DEFAULT_TEMPLATE_KEY));
  } catch {
    return null;
  }
  const value = asObject(parsed);
  if (!value || typeof value.cpCode !== "string" || typeof value.templateUrl !== "string") return null;
  if (value.cpCode === "" || value.templateUrl === "") return null;
  return {
    cpCode: value.cpCode.toUpperCase(),
    standardWaybillType: typeof value.standardWaybillType === "string" ? value.standardWaybillType : "",
    templateUrl: value.templateUrl,
  };
}

export function writeDefaultTemplate(template: DefaultTemplate | null): void {
  if (!template || template.cpCode.trim() === "" || template.templateUrl.trim() === "") {
    writeText(DEFAULT_TEMPLATE_KEY, "");
    return;
  }
  writeText(
    DEFAULT_TEMPLATE_KEY,
    JSON.stringify({
      cpCode: template.cpCode.trim().toUpperCase(),
      standardWaybillType: template.standardWaybillType,
      templateUrl: template.templateUrl,
    }),
  );
}

export const bindingKey = (cpCode: string, templateUrl: string): string => `${cpCode.toUpperCase()}|${templateUrl}`;

export function readPrinterBindings(): Record<string, string> {
  try {
    const map = asObject(JSON.parse(readText(PRINTER_BINDING_KEY)));
    if (!map) return {};
    const bindings: Record<string, string> = {};
    for (const [key, printer] of Object.entries(map)) if (typeof printer === "string") bindings[key] = printer;
    return bindings;
  } catch {
    return {};
  }
}

export function boundPrinter(cpCode: string, templateUrl: string): string {
  return readPrinterBindings()[bindingKey(cpCode, templateUrl)] ?? "";
}

// Binds a printer to a courier's template; an empty printer removes the binding.
export function bindTemplatePrinter(cpCode: string, templateUrl: string, printer: string): void {
  const bindings = readPrinterBindings();
  const key = bindingKey(cpCode, templateUrl);
  if (printer.trim() === "") delete bindings[key];
  else bindings[key] = printer.trim();
  writeText(PRINTER_BINDING_KEY, JSON.stringify(bindings));
}

const asBatchSize = (value: number): number => ((BATCH_SIZES as readonly number[]).includes(value) ? value : 1);

export const readBatchSize = (): number => asBatchSize(Number(readText(BATCH_SIZE_KEY)));
export const writeBatchSize = (size: number): void => writeText(BATCH_SIZE_KEY, String(asBatchSize(size)));

export function readBalanceThreshold(): number {
  const text = readText(BALANCE_THRESHOLD_KEY).trim();
  const value = Number(text);
  return text !== "" && Number.isFinite(value) && value >= 0 ? value : DEFAULT_BALANCE_THRESHOLD;
}

export const OFFICIAL_PAGE_KEY = "velto_shipping_official_page";
// The logistics platform's page of the cloud-print component: its download, its installation
// guide and the template editor of the merchant's custom area.
export const DEFAULT_OFFICIAL_PAGE = "https://page.cainiao.com/waybill/cloud_printing/home.html";

// The official page to open, or "" when the setting holds something that is not an https address
// (the page then shows no button to it). Without a setting the default is used.
export function readOfficialPage(): string {
  let stored: string | null;
  try {
    stored = window.localStorage.getItem(OFFICIAL_PAGE_KEY);
  } catch {
    stored = null;
  }
  if (stored === null) return DEFAULT_OFFICIAL_PAGE;
  const value = stored.trim();
  try {
    return new URL(value).protocol === "https:" ? value : "";
  } catch {
    return "";
  }
}
