// The report screens' workbook: one sheet of the lines on show, in their order, then the summary
// rows. The export columns (recipient, address, sender …) are read the way an export writes them,
// from a record rebuilt out of the frozen line; which columns those are comes from the export
// profile of the chosen batch, or the default layout.
import { formatDateTime } from "../lib/format";
import { buildStyledWorkbook, type CellStyle, type CellValue, type SheetRow } from "../lib/styledWorkbook";
import { create_address_record, ORDER_FIELDS, type AddressRecord } from "../records/address_record";
import { agentSubtotal, matchStatusText, profitLine, type ProfitMode } from "./financeLines";
import { priceState, reportTotals, type ReportView } from "./reportModel";
import { lineCustomer, type BusinessLine } from "./reportLines";

export const WORKBOOK_CREATOR = "砚舟·寄单匣";

// An export column as the export screens define it: key, header, width in characters, value.
export interface WorkbookExportColumn {
  key: string;
  header: string;
  width: number;
  value: (record: AddressRecord) => string | number;
}

// The export columns and profile rules, handed in by the window (they belong to the export screens).
export interface ExportColumnSource {
  // A column's definition under its own header.
  byKey: (key: string) => WorkbookExportColumn | undefined;
  // The enabled columns of a stored profile, in its order and under its headers.
  enabledColumns: (profile: unknown) => WorkbookExportColumn[];
}

interface SheetColumn {
  header: string;
  width: number;
  money?: true;
  value: (line: BusinessLine, record: AddressRecord) => CellValue;
}

const HEADER_HEIGHT = 26;

export function sheetName(view: ReportView): string {
  return view === "statement" ? "代理对账" : "利润分析";
}

// "代理对账-20260531.xlsx": today's date in UTC.
export function workbookFileName(view: ReportView, now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  const day = `${now.getUTCFullYear()}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}`;
  return `${sheetName(view)}-${day}.xlsx`;
}

// The line as the export columns read a record.
export function lineRecord(line: BusinessLine): AddressRecord {
  return create_address_record({
    id: line.recordId,
    global_order_id: line.globalOrderId,
    imported_at: line.importedAtMs,
    parsed_at: line.exportedAtMs,
    imported_timezone_offset_minutes: line.importedTimezoneOffsetMinutes,
    input_method: "history_restore",
    recipient_name: line.recipientName,
    phone: line.phone,
    province: line.province,
    city: line.city,
    district: line.district,
    township: line.township,
    detail_address: line.detailAddress,
    remark: line.remark,
    source_text: line.sourceText,
    original_address: line.originalAddress,
    confidence: line.confidence,
    customer_id: line.customerId,
    customer_code: line.customerCode,
    customer_name: line.customerName,
    sender_id: line.senderId,
    sender_customer_alias: line.senderCustomerAlias,
    sender_name: line.senderName,
    sender_phone: line.senderPhone,
    sender_province: line.senderProvince,
    sender_city: line.senderCity,
    sender_district: line.senderDistrict,
    sender_township: line.senderTownship,
    sender_detail_address: line.senderDetailAddress,
    sender_address: line.senderAddress,
    spec_name: line.specName,
    quantity: String(line.quantity),
    region_status: "unknown",
    batch_id: "",
    selected: false,
  });
}

const yuan = (cents: number | null): CellValue => (cents === null ? null : cents / 100);

function priceColumns(view: ReportView, mode: ProfitMode): SheetColumn[] {
  const product: SheetColumn[] = [
    { header: "货品简称", width: 22, value: (line) => line.productShortName },
    { header: "SKU", width: 16, value: (line) => line.skuCode },
  ];
  const match: SheetColumn = { header: "匹配状态", width: 18, value: (line) => matchStatusText(line.matchStatus) };
  if (view === "statement")
    return [
      ...product,
      { header: "代理单价", width: 14, money: true, value: (line) => yuan(line.agentPriceCents) },
      { header: "金额小计", width: 16, money: true, value: (line) => yuan(agentSubtotal(line).subtotalCents) },
      { header: "价格状态", width: 16, value: (line) => priceState(line, view, mode) },
      match,
    ];
  return [
    ...product,
    { header: "成本单价", width: 14, money: true, value: (line) => yuan(line.costPriceCents) },
    { header: "代理价", width: 14, money: true, value: (line) => yuan(line.agentPriceCents) },
    { header: "零售价", width: 14, money: true, value: (line) => yuan(line.retailPriceCents) },
    { header: "本次销售单价", width: 16, money: true, value: (line) => yuan(profitLine(line, mode).salePriceCents) },
    { header: "利润单价", width: 14, money: true, value: (line) => yuan(profitLine(line, mode).unitProfitCents) },
    { header: "利润小计", width: 16, money: true, value: (line) => yuan(profitLine(line, mode).subtotalCents) },
    { header: "状态", width: 18, value: (line) => priceState(line, view, mode) },
    match,
  ];
}

function exported(column: WorkbookExportColumn): SheetColumn {
  return { header: column.header, width: column.width, value: (_, record) => column.value(record) };
}

// The export presets write an order's own fields first.
const DEFAULT_EXPORT_KEYS: readonly string[] = ORDER_FIELDS;
const SENDER_KEYS = ["sender_name", "sender_phone", "sender_address"];
const TRAILING_KEYS = ["original_address", "source_text"];

// The sheet's columns: the default layout, or the export profile's columns when it has any.
export function workbookColumns(
  view: ReportView,
  mode: ProfitMode,
  source: ExportColumnSource,
  profileColumns: readonly WorkbookExportColumn[],
): SheetColumn[] {
  const byKeys = (keys: readonly string[]) =>
    keys.flatMap((key) => {
      const column = source.byKey(key);
      return column ? [exported(column)] : [];
    });
  const lead: SheetColumn[] = [
    { header: "导出时间", width: 20, value: (line) => (line.exportedAtMs ? formatDateTime(line.exportedAtMs) : "") },
    { header: "导出批次", width: 30, value: (line) => line.fileName },
  ];
  const prices = priceColumns(view, mode);
  if (profileColumns.length === 0)
    return [
      ...lead,
      { header: "所属客户", width: 24, value: (line) => lineCustomer(line) },
      ...byKeys(DEFAULT_EXPORT_KEYS),
      ...prices,
      ...byKeys(SENDER_KEYS),
      ...byKeys(TRAILING_KEYS),
    ];
  const headers = new Set(profileColumns.map((column) => column.header));
  const trailing = byKeys(TRAILING_KEYS).filter((column) => !headers.has(column.header));
  return [...lead, ...profileColumns.map(exported), ...prices, ...trailing];
}

// The profile of a stored snapshot ({"profile": …}) when it enables a column; else none.
export function snapshotColumns(snapshot: string, source: ExportColumnSource): WorkbookExportColumn[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(snapshot);
  } catch {
    return [];
  }
  const profile = typeof parsed === "object" && parsed !== null ? (parsed as { profile?: unknown }).profile : undefined;
  if (typeof profile !== "object" || profile === null || Array.isArray(profile)) return [];
  return source.enabledColumns(profile);
}

function linesAndBoxes(lines: number, boxes: number): string {
  return lines === 0 ? "无" : `${lines} 条 / ${boxes} 箱`;
}

type SummaryRow = [label: string, value: CellValue, style?: CellStyle];

function summaryRows(lines: readonly BusinessLine[], view: ReportView, mode: ProfitMode): SummaryRow[] {
  const totals = reportTotals(lines, view, mode);
  const quantity: SummaryRow = ["合计数量", totals.quantity, "integer"];
  if (view === "statement")
    return [
      quantity,
      ["可计算总金额", totals.statementCents / 100, "money"],
      ["未设置代理价", linesAndBoxes(totals.missingAgent, totals.missingAgentBoxes)],
    ];
  return [
    quantity,
    ["可计算总成本", totals.costCents / 100, "money"],
    ["可计算总销售额", totals.salesCents / 100, "money"],
    ["可计算总利润", totals.profitCents / 100, "money"],
    ["成本价未设置", linesAndBoxes(totals.missingCost, totals.missingCostBoxes)],
    ["代理价未设置", linesAndBoxes(totals.missingAgent, totals.missingAgentBoxes)],
    ["零售价未设置", linesAndBoxes(totals.missingRetail, totals.missingRetailBoxes)],
    ["未匹配规格", linesAndBoxes(totals.unmatched, totals.unmatchedBoxes)],
  ];
}

export interface ReportWorkbookInput {
  lines: readonly BusinessLine[];
  view: ReportView;
  mode: ProfitMode;
  source: ExportColumnSource;
  // The chosen batch's profile columns; empty for the default layout.
  profileColumns: readonly WorkbookExportColumn[];
}

export async function buildReportWorkbook(input: ReportWorkbookInput): Promise<Uint8Array> {
  const { lines, view, mode } = input;
  const columns = workbookColumns(view, mode, input.source, input.profileColumns);
  const styles: CellStyle[] = columns.map((column) => (column.money ? "money" : "body"));
  function* rows(): Generator<SheetRow> {
    for (const line of lines) {
      const record = lineRecord(line);
      const values: CellValue[] = new Array(columns.length);
      for (let i = 0; i < columns.length; i++) {
        const value = columns[i].value(line, record);
        values[i] = typeof value === "number" ? value : value === null || value === "" ? null : String(value);
      }
      yield { values, styles };
    }
    if (lines.length === 0) return;
    const blank = columns.map((): CellValue => null);
    const plain = columns.map((): CellStyle => "body");
    yield { values: blank, styles: plain };
    for (const [label, value, style] of summaryRows(lines, view, mode)) {
      const values = [...blank];
      const rowStyles = [...plain];
      values[0] = label;
      rowStyles[0] = "label";
      if (columns.length > 1) {
        values[1] = value;
        rowStyles[1] = style ?? "body";
      }
      yield { values, styles: rowStyles };
    }
  }
  return buildStyledWorkbook({
    name: sheetName(view),
    creator: WORKBOOK_CREATOR,
    headers: columns.map((column) => column.header),
    widths: columns.map((column) => column.width),
    headerHeight: HEADER_HEIGHT,
    rows: rows(),
  });
}
