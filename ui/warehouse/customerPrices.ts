// Customer prices (客户专属价): the rows of one customer as the back end lists them, the reading
// of a typed or pasted price, and the plans of the tab's paste and fill, which save all of their
// cells in one transaction or none. Pure, apart from the command wrappers at the end.

import { invokeCommand } from "../lib/bridge";
import { splitCellKey } from "../lib/grid";
import { formatMoneyInput, parseMoneyCents } from "../lib/money";

export const CUSTOMER_PRICE_COLUMNS_KEY = "velto_customer_price_columns_v1";
export const PRICE_COLUMN = "agentPriceCents";
export const PRICE_LABEL = "客户专属价";

export interface SenderPriceRow {
  skuId: string;
  skuCode: string;
  productShortName: string;
  specName: string;
  defaultAgentPriceCents: number | null;
  agentPriceCents: number | null;
  updatedAtMs: number | null;
}

export interface SenderPricePatch {
  skuId: string;
  priceCents: number | null;
}

/** A cell's price: null for an empty text (back to the default); throws "金额最多保留两位小数". */
export function readPriceCell(text: string): number | null {
  return parseMoneyCents(text.replace(/\u00a0/g, " ")) ?? null;
}

/** The override, else the SKU's default agent price, else none. */
export function effectivePriceCents(row: SenderPriceRow): number | null {
  return row.agentPriceCents ?? row.defaultAgentPriceCents ?? null;
}

/** The texts the grid copies, fills and filters, by column id. */
export function priceValueText(row: SenderPriceRow, columnId: string): string {
  switch (columnId) {
    case "productShortName":
      return row.productShortName;
    case "skuCode":
      return row.skuCode;
    case "specName":
      return row.specName;
    case "defaultAgentPriceCents":
      return formatMoneyInput(row.defaultAgentPriceCents);
    case PRICE_COLUMN:
      return formatMoneyInput(row.agentPriceCents);
    case "effectivePriceCents":
      return formatMoneyInput(effectivePriceCents(row));
    case "priceState":
      return row.agentPriceCents === null ? "未设置" : "已设置";
    default:
      return "";
  }
}

const MONEY_COLUMNS: Record<string, (row: SenderPriceRow) => number | null> = {
  defaultAgentPriceCents: (row) => row.defaultAgentPriceCents,
  [PRICE_COLUMN]: (row) => row.agentPriceCents,
  effectivePriceCents,
};
const numericCollator = new Intl.Collator("zh-CN", { numeric: true });

export interface PriceView {
  sort: { column: string; direction: "asc" | "desc" } | null;
  filters: Readonly<Record<string, readonly string[]>>;
}

/**
 * The rows as the tab shows them: those whose value text is checked in every column filter, in
 * the chosen order (amounts by their cents, no price first; texts in Chinese order with numbers
 * by value), ties in the listing order.
 */
export function shownPriceRows<R extends SenderPriceRow>(rows: readonly R[], view: PriceView): R[] {
  const filters = Object.entries(view.filters).map(([column, values]) => ({ column, values: new Set(values) }));
  const kept = rows.filter((row) => filters.every(({ column, values }) => values.has(priceValueText(row, column))));
  const sort = view.sort;
  if (!sort) return kept;
  const sign = sort.direction === "asc" ? 1 : -1;
  const money = MONEY_COLUMNS[sort.column];
  const compare = money
    ? (a: R, b: R) => (money(a) ?? -1) - (money(b) ?? -1)
    : (a: R, b: R) => numericCollator.compare(priceValueText(a, sort.column), priceValueText(b, sort.column));
  return kept
    .map((row, index) => ({ row, index }))
    .sort((a, b) => sign * compare(a.row, b.row) || a.index - b.index)
    .map((entry) => entry.row);
}

/** The distinct value texts of a column, in Chinese order with numbers by value. */
export function priceFilterValues(rows: readonly SenderPriceRow[], columnId: string): string[] {
  const values = [...new Set(rows.map((row) => priceValueText(row, columnId)))];
  return values.sort((a, b) => (a === "" ? -1 : b === "" ? 1 : numericCollator.compare(a, b)));
}

export type PricePlan = { patches: SenderPricePatch[] } | { message: string; refused: boolean };

export const NO_WRITABLE_CELL = "没有命中可写的「客户专属价」单元格。";
export const NO_PASTE_TARGET = "粘贴没有命中可写的「客户专属价」单元格。";
export const NO_FILL_TARGET = "没有可填充的单元格；只有「客户专属价」支持拖动填充。";

/**
 * Reads the texts of several cells into one patch per SKU (the last text of a SKU counts); any
 * refused text refuses the whole set, naming up to three rows.
 */
export function planPriceWrites(
  rows: readonly SenderPriceRow[],
  cells: ReadonlyArray<{ skuId: string; text: string }>,
): PricePlan {
  const byId = new Map(rows.map((row) => [row.skuId, row]));
  const notes: string[] = [];
  const patches = new Map<string, SenderPricePatch>();
  for (const { skuId, text } of cells) {
    const row = byId.get(skuId);
    if (!row) continue;
    try {
      patches.set(skuId, { skuId, priceCents: readPriceCell(text) });
    } catch (error) {
      notes.push(`「${row.productShortName} ${row.specName}（${row.skuCode}）」${(error as Error).message}`);
    }
  }
  if (notes.length > 0) {
    const more = notes.length > 3 ? ` 等 ${notes.length} 处问题` : "";
    return { message: `未修改任何价格：${notes.slice(0, 3).join("；")}${more}`, refused: true };
  }
  if (patches.size === 0) return { message: NO_WRITABLE_CELL, refused: false };
  return { patches: [...patches.values()] };
}

export function savedPricesMessage(count: number): string {
  return `已在一个本地事务中保存 ${count} 个客户专属价；空单元格表示恢复默认代理价。`;
}

/** The price cells of a paste, or the message that cancels it. */
export function pastedPriceCells(
  rows: readonly SenderPriceRow[],
  targets: ReadonlyArray<{ rowId: string; columnId: string; value: string }>,
  columnLabel: (columnId: string) => string | undefined,
): { cells: Array<{ skuId: string; text: string }> } | { message: string; cancelled: boolean } {
  if (targets.length === 0) return { message: NO_PASTE_TARGET, cancelled: false };
  const known = targets.filter((target) => columnLabel(target.columnId) !== undefined);
  const other = known.find((target) => target.columnId !== PRICE_COLUMN);
  if (other) {
    return {
      message: `粘贴已取消，未修改任何价格：「${columnLabel(other.columnId)}」不支持粘贴，客户专属价以外的字段不能通过粘贴修改。`,
      cancelled: true,
    };
  }
  const ids = new Set(rows.map((row) => row.skuId));
  const cells = known.filter((target) => ids.has(target.rowId)).map((t) => ({ skuId: t.rowId, text: t.value }));
  return cells.length > 0 ? { cells } : { message: NO_PASTE_TARGET, cancelled: false };
}

/**
 * The cells of a drag fill over the shown rows: each target row that is not a source row takes
 * the source text at its distance from the first source row, repeating the sources (upwards from
 * the last one). Only the price column takes part; no series is extended.
 */
export function filledPriceCells(
  shown: readonly SenderPriceRow[],
  sourceKeys: readonly string[],
  targetKeys: readonly string[],
): Array<{ skuId: string; text: string }> {
  const position = new Map(shown.map((row, index) => [row.skuId, index]));
  const priceRows = (keys: readonly string[]) =>
    keys
      .map(splitCellKey)
      .filter((cell) => cell !== null && cell.columnId === PRICE_COLUMN && position.has(cell.rowId))
      .map((cell) => cell!.rowId);
  const sources = [...new Set(priceRows(sourceKeys))].sort((a, b) => position.get(a)! - position.get(b)!);
  if (sources.length === 0) return [];
  const texts = sources.map((id) => priceValueText(shown[position.get(id)!], PRICE_COLUMN));
  const first = position.get(sources[0])!;
  const isSource = new Set(sources);
  return [...new Set(priceRows(targetKeys))]
    .filter((id) => !isSource.has(id))
    .sort((a, b) => position.get(a)! - position.get(b)!)
    .map((id) => {
      const offset = (position.get(id)! - first) % texts.length;
      return { skuId: id, text: texts[(offset + texts.length) % texts.length] };
    });
}

export function fillQuestion(count: number): string {
  return `将复制 ${count} 个客户专属价并覆盖当前值，是否继续？`;
}

export async function listSenderPrices(senderId: string): Promise<SenderPriceRow[]> {
  return (await invokeCommand("warehouse_list_sender_prices", { senderId })) as SenderPriceRow[];
}

export async function setSenderPrice(senderId: string, skuId: string, priceCents: number | null): Promise<void> {
  await invokeCommand("warehouse_set_sender_price", { senderId, skuId, priceCents, updatedAtMs: Date.now() });
}

export async function setSenderPrices(senderId: string, prices: readonly SenderPricePatch[]): Promise<void> {
  await invokeCommand("warehouse_set_sender_prices", {
    senderId,
    prices: prices.map(({ skuId, priceCents }) => ({ skuId, priceCents })),
    updatedAtMs: Date.now(),
  });
}
