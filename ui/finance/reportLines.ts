// The report screens' business lines (what saved exports froze, prices included), the export
// batches, and the columns of the statement and profit views: their headers, widths and the texts
// the grid filters, sorts and copies.
import { formatDateTime } from "../lib/format";
import { formatMoneyInput } from "../lib/money";
import { combined_detail, type RecordParties } from "../records/address_record";
import { agentSubtotal, matchStatusText, profitLine, type FinanceLine, type ProfitMode } from "./financeLines";
import { priceState, type ReportView } from "./reportModel";

export interface BusinessLine extends FinanceLine, RecordParties {
  // Unique per line: the export and the order's place in it.
  id: string;
  exportEventId: string;
  exportedAtMs: number;
  fileName: string;
  recordId: string;
  globalOrderId: string;
  recipientName: string;
  phone: string;
  province: string;
  city: string;
  district: string;
  township: string;
  detailAddress: string;
  remark: string;
  originalAddress: string;
  sourceText: string;
  confidence: string;
  importedAtMs: number;
  importedTimezoneOffsetMinutes: number;
  skuCode: string;
  productShortName: string;
  specName: string;
  quantity: number;
  costPriceCents: number | null;
  agentPriceCents: number | null;
  retailPriceCents: number | null;
  matchStatus: string;
}

export interface BusinessBatch {
  exportEventId: string;
  exportedAtMs: number;
  fileName: string;
  boxes: number;
  rowCount: number;
}

export const STATEMENT_COLUMNS_KEY = "velto_statement_columns_v1";
export const PROFIT_COLUMNS_KEY = "velto_profit_columns_v1";

export const PROFIT_MODES: ReadonlyArray<{ id: ProfitMode; label: string }> = [
  { id: "agent_minus_cost", label: "代理价 - 成本价" },
  { id: "retail_minus_cost", label: "零售价 - 成本价" },
];

export interface ReportColumn {
  id: string;
  header: string;
  width: number;
  // The text the grid filters, sorts and copies; "" when the cell is empty.
  text: (line: BusinessLine, mode: ProfitMode) => string;
  // Money columns: the cents shown as "¥…" or "未设置".
  cents?: (line: BusinessLine, mode: ProfitMode) => number | null;
  // The status column, whose texts other than "正常" are warnings.
  status?: true;
}

function field(id: keyof BusinessLine & string, header: string, width: number): ReportColumn {
  return { id, header, width, text: (line) => String(line[id] ?? "") };
}

function money(id: string, header: string, width: number, cents: ReportColumn["cents"] & {}): ReportColumn {
  return { id, header, width, cents, text: (line, mode) => formatMoneyInput(cents(line, mode)) };
}

function time(ms: number, offsetMinutes?: number): string {
  return ms ? formatDateTime(ms, offsetMinutes) : "";
}

// "code · name" of the customer the line was exported for.
export function lineCustomer(line: BusinessLine): string {
  return [line.customerCode, line.customerName].filter((part) => part !== "").join(" · ");
}

const BASE: readonly ReportColumn[] = [
  { id: "exportedAtMs", header: "导出时间", width: 142, text: (line) => time(line.exportedAtMs) },
  field("fileName", "导出批次", 200),
  { id: "customer", header: "所属客户", width: 180, text: (line) => lineCustomer(line) || "未指定客户" },
  field("recipientName", "收件人", 112),
  field("phone", "手机号", 118),
  field("province", "省", 92),
  field("city", "市", 92),
  field("district", "区/县", 92),
  {
    id: "detailAddress",
    header: "详细地址",
    width: 220,
    text: (line) => combined_detail(line.township, line.detailAddress),
  },
  field("specName", "规格", 150),
  { id: "quantity", header: "数量", width: 72, text: (line) => String(line.quantity) },
  field("remark", "备注", 150),
];

const PRODUCT: readonly ReportColumn[] = [field("productShortName", "货品简称", 140), field("skuCode", "SKU", 112)];

const STATEMENT_PRICES: readonly ReportColumn[] = [
  ...PRODUCT,
  money("agentPriceCents", "代理单价", 100, (line) => line.agentPriceCents),
  money("subtotal", "金额小计", 108, (line) => agentSubtotal(line).subtotalCents),
];

const PROFIT_PRICES: readonly ReportColumn[] = [
  ...PRODUCT,
  money("costPriceCents", "成本单价", 100, (line) => line.costPriceCents),
  money("agentPriceCents", "代理价", 100, (line) => line.agentPriceCents),
  money("retailPriceCents", "零售价", 100, (line) => line.retailPriceCents),
  money("salePriceCents", "本次销售单价", 112, (line, mode) => profitLine(line, mode).salePriceCents),
  money("unitProfitCents", "单件利润", 100, (line, mode) => profitLine(line, mode).unitProfitCents),
  money("subtotal", "利润小计", 108, (line, mode) => profitLine(line, mode).subtotalCents),
];

const SENDER: readonly ReportColumn[] = [
  field("senderName", "寄件人", 120),
  field("senderPhone", "寄件电话", 118),
  field("senderAddress", "寄件地址", 200),
];

function statusColumns(view: ReportView): ReportColumn[] {
  return [
    { id: "matchStatus", header: "匹配状态", width: 132, text: (line) => matchStatusText(line.matchStatus) },
    {
      id: "priceState",
      header: view === "statement" ? "价格状态" : "利润状态",
      width: 116,
      status: true,
      text: (line, mode) => priceState(line, view, mode),
    },
  ];
}

const MORE: readonly ReportColumn[] = [
  field("originalAddress", "原地址", 200),
  field("sourceText", "源文本", 220),
  field("confidence", "置信度", 84),
  field("senderProvince", "寄件省", 92),
  field("senderCity", "寄件市", 92),
  field("senderDistrict", "寄件区/县", 96),
  {
    id: "senderDetailAddress",
    header: "寄件详细地址",
    width: 200,
    text: (line) => combined_detail(line.senderTownship, line.senderDetailAddress),
  },
  {
    id: "importedAtMs",
    header: "导入时间",
    width: 142,
    text: (line) => time(line.importedAtMs, line.importedTimezoneOffsetMinutes),
  },
  field("exportEventId", "导出单号", 220),
  field("recordId", "订单记录 ID", 220),
];

const STATEMENT_COLUMNS = [...BASE, ...STATEMENT_PRICES, ...SENDER, ...statusColumns("statement"), ...MORE];
const PROFIT_COLUMNS = [...BASE, ...PROFIT_PRICES, ...statusColumns("profit"), ...SENDER, ...MORE];

export function reportColumns(view: ReportView): readonly ReportColumn[] {
  return view === "statement" ? STATEMENT_COLUMNS : PROFIT_COLUMNS;
}

// "{file name} · {boxes}箱", the date of the export standing in for an empty file name.
export function batchChoiceLabel(batch: BusinessBatch): string {
  const name = batch.fileName || formatDateTime(batch.exportedAtMs).slice(0, 10);
  return `${name} · ${batch.boxes}箱`;
}
