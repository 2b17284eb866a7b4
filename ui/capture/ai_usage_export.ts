// The usage dialog's spreadsheet: one sheet "AI 用量" with a row per record of the current view.
// Texts longer than a cell holds comfortably continue in extra columns. The spreadsheet writer
// is loaded only when a workbook is made, so no window pays for it at start.

import {
  PERIOD_LABELS,
  VIEW_FILE_LABELS,
  priceRowsFor,
  pricingPeriodAt,
  recordCost,
  recordPoints,
  type AiUsageRecord,
  type AiUsageView,
} from "./ai_usage";

export const CELL_TEXT_LIMIT = 30_000;

interface Column {
  header: string;
  key: string;
  width: number;
}

const BASE_COLUMNS: readonly Column[] = [
  { header: "时间", key: "at", width: 27 },
  { header: "调用类型", key: "operation", width: 12 },
  { header: "AI 模式", key: "mode", width: 12 },
  { header: "模型", key: "model", width: 24 },
  { header: "输入Token", key: "promptTokens", width: 14 },
  { header: "缓存命中Token", key: "cacheHit", width: 16 },
  { header: "缓存未命中Token", key: "cacheMiss", width: 18 },
  { header: "输出Token", key: "completionTokens", width: 14 },
  { header: "总Token", key: "totalTokens", width: 14 },
  { header: "消耗AI积分", key: "chargedPoints", width: 16 },
  { header: "计费时段", key: "period", width: 12 },
  { header: "缓存命中单价（元/百万Token）", key: "cacheHitPrice", width: 24 },
  { header: "缓存未命中单价（元/百万Token）", key: "cacheMissPrice", width: 26 },
  { header: "输出单价（元/百万Token）", key: "outputPrice", width: 22 },
  { header: "计费口径", key: "costBasis", width: 20 },
  { header: "预计费用（元，仅自备 API）", key: "cost", width: 22 },
  { header: "输入内容", key: "inputContent", width: 65 },
  { header: "输出内容", key: "outputContent", width: 65 },
];

const MODE_LABELS = { builtin: "内置 AI", byok: "自备 API" } as const;

// The text in pieces of at most CELL_TEXT_LIMIT UTF-16 code units.
export function textPieces(text: string | undefined): string[] {
  if (!text) return [""];
  const pieces: string[] = [];
  for (let start = 0; start < text.length; start += CELL_TEXT_LIMIT)
    pieces.push(text.slice(start, start + CELL_TEXT_LIMIT));
  return pieces;
}

function continuationColumns(header: string, key: string, pieces: number): Column[] {
  return Array.from({ length: pieces - 1 }, (_, index) => ({
    header: `${header}（续${index + 1}）`,
    key: `${key}${index + 1}`,
    width: 65,
  }));
}

function rowOf(record: AiUsageRecord): Record<string, string | number | null> {
  const builtin = record.mode === "builtin";
  const rows = priceRowsFor(record.model);
  const period = record.pricingPeriod ?? pricingPeriodAt(record.at);
  const prices = rows?.[period];
  const cost = recordCost(record);
  // Empty cells are left without a value.
  const price = (value: number | undefined) => (builtin ? null : (value ?? "未知"));
  const row: Record<string, string | number | null> = {
    at: record.at,
    operation: record.operation,
    mode: record.mode ? MODE_LABELS[record.mode] : "升级前记录",
    model: record.model,
    promptTokens: record.promptTokens,
    cacheHit: record.cacheHitTokens ?? null,
    cacheMiss: record.cacheMissTokens ?? null,
    completionTokens: record.completionTokens,
    totalTokens: record.totalTokens,
    chargedPoints: recordPoints(record) ?? null,
    period: builtin ? "服务端计价" : rows ? PERIOD_LABELS[period] : "未知",
    cacheHitPrice: price(prices?.cacheHit),
    cacheMissPrice: price(prices?.cacheMiss),
    outputPrice: price(prices?.output),
    costBasis: builtin ? "服务端核验并实际扣除 AI 积分" : cost === undefined ? "未知" : "按本机价格表估算",
    cost: builtin || cost === undefined ? null : Math.round(cost * 1e6) / 1e6,
  };
  textPieces(record.inputContent).forEach(
    (piece, index) => (row[index ? `inputContent${index}` : "inputContent"] = piece),
  );
  textPieces(record.outputContent).forEach(
    (piece, index) => (row[index ? `outputContent${index}` : "outputContent"] = piece),
  );
  return row;
}

export async function aiUsageWorkbook(records: readonly AiUsageRecord[]): Promise<Uint8Array> {
  const { default: ExcelJS } = await import("exceljs");
  const inputPieces = Math.max(1, ...records.map((record) => textPieces(record.inputContent).length));
  const outputPieces = Math.max(1, ...records.map((record) => textPieces(record.outputContent).length));
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet("AI 用量", { views: [{ state: "frozen", ySplit: 1 }] });
  sheet.columns = [
    ...BASE_COLUMNS,
    ...continuationColumns("输入内容", "inputContent", inputPieces),
    ...continuationColumns("输出内容", "outputContent", outputPieces),
  ];
  sheet.getRow(1).font = { bold: true };
  for (const record of records) sheet.addRow(rowOf(record));
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

export function aiUsageFileName(view: AiUsageView, now: Date = new Date()): string {
  return `AI用量_${VIEW_FILE_LABELS[view]}_${now.toISOString().slice(0, 10)}.xlsx`;
}
