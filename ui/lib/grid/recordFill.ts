// Fill and paste over the record grids (the workbench's results and the order center's orders):
// which cells a drag or a paste may write and with what value. Only columns marked pasteable take
// values; number series continue, anything else repeats; quantities and confidences keep their
// ranges. Pure: no React, no DOM.

import { confirmDialog } from "../dialogs";
import { splitCellKey } from "./selectionMath";
import type { GridColumn, GridRow } from "./types";

type PasteColumn = Pick<GridColumn, "id" | "label" | "pasteable">;
type FillColumn<R extends GridRow> = Pick<GridColumn<R>, "id" | "value" | "pasteable">;

// The header of the first read-only column a paste would write, or null when all may be written.
export function readOnlyPasteColumn(
  targets: ReadonlyArray<{ columnId: string }>,
  columns: ReadonlyArray<PasteColumn>,
): string | null {
  const byId = new Map(columns.map((column) => [column.id, column]));
  for (const target of targets) {
    const column = byId.get(target.columnId);
    if (!column?.pasteable) return column?.label ?? target.columnId;
  }
  return null;
}

export const pasteCancelledMessage = (header: string) =>
  `粘贴已取消，未修改任何数据：「${header}」为只读字段，不能通过粘贴修改。`;

export function pastedMessage(count: number, overflow: number): string {
  return `粘贴单元格：已处理 ${count} 格${overflow > 0 ? `，忽略表格范围外 ${overflow} 格` : ""}。`;
}

export const NO_PASTE_TARGET_MESSAGE = "粘贴没有命中可写单元格。";
export const NO_FILL_TARGET_MESSAGE = "没有可填充单元格；来源、仓库匹配、地区和寄件人选择等字段请双击专用编辑。";

const PHONE_COLUMNS = new Set(["phone", "sender_phone"]);

// The value of a fill target k rows after the first source row: an arithmetic series when the
// sources are at least two numbers with one step, else the sources repeated.
export function fillValue(
  columnId: string,
  sources: readonly string[],
  offset: number,
): { value: string; series: boolean } {
  const numbers = sources.map((text) => (text.trim() === "" ? Number.NaN : Number(text)));
  if (!PHONE_COLUMNS.has(columnId) && sources.length >= 2 && numbers.every(Number.isFinite)) {
    const step = numbers[1] - numbers[0];
    const even = numbers.every((n, i) => i === 0 || Math.abs(n - numbers[i - 1] - step) <= 1e-8);
    if (even) {
      const value = Math.round((numbers[0] + step * offset) * 1e8) / 1e8;
      return { value: String(value), series: true };
    }
  }
  const n = sources.length;
  return { value: sources[((offset % n) + n) % n], series: false };
}

// Whether a filled value may be written: quantities are whole numbers 1 to 100000, confidences
// numbers 0 to 1.
export function acceptsFilledValue(columnId: string, value: string): boolean {
  if (columnId === "quantity") {
    const n = Number(value);
    return value.trim() !== "" && Number.isInteger(n) && n >= 1 && n <= 100000;
  }
  if (columnId === "confidence") {
    const n = Number(value);
    return value.trim() !== "" && Number.isFinite(n) && n >= 0 && n <= 1;
  }
  return true;
}

export interface PlannedCell {
  rowId: string;
  columnId: string;
  value: string;
  /** The cell's text when planned, to notice a change while the user confirms. */
  before: string;
}

export interface FillPlan {
  cells: PlannedCell[];
  series: boolean;
  copies: boolean;
  sourceTexts: string[];
}

// The cells a drag from the source cells over the target cells writes, column by column.
export function planFill<R extends GridRow>(
  rows: readonly R[],
  columns: ReadonlyArray<FillColumn<R>>,
  source: readonly string[],
  target: readonly string[],
): FillPlan {
  const byColumn = new Map(columns.map((column) => [column.id, column]));
  const rowIndex = new Map(rows.map((row, index) => [row.id, index]));
  const sourceSet = new Set(source);
  const sourceRows = [...new Set(source.map((key) => splitCellKey(key)?.rowId ?? ""))]
    .filter((id) => rowIndex.has(id))
    .sort((a, b) => rowIndex.get(a)! - rowIndex.get(b)!);
  const first = rowIndex.get(sourceRows[0]) ?? 0;
  const cellText = (key: string) => {
    const split = splitCellKey(key);
    const row = split && rows[rowIndex.get(split.rowId) ?? -1];
    const column = split && byColumn.get(split.columnId);
    return row && column ? column.value(row) : "";
  };
  const cells: PlannedCell[] = [];
  let series = false;
  let copies = false;
  const sourceValues = new Map<string, string[]>();
  for (const key of target) {
    if (sourceSet.has(key)) continue;
    const split = splitCellKey(key);
    if (!split) continue;
    const column = byColumn.get(split.columnId);
    const row = rows[rowIndex.get(split.rowId) ?? -1];
    if (!column?.pasteable || !row || sourceRows.length === 0) continue;
    let values = sourceValues.get(column.id);
    if (!values) {
      values = sourceRows.map((id) => column.value(rows[rowIndex.get(id)!]));
      sourceValues.set(column.id, values);
    }
    const filled = fillValue(column.id, values, rowIndex.get(split.rowId)! - first);
    if (!acceptsFilledValue(column.id, filled.value)) continue;
    if (filled.series) series = true;
    else copies = true;
    cells.push({ rowId: split.rowId, columnId: column.id, value: filled.value, before: column.value(row) });
  }
  return { cells, series, copies, sourceTexts: source.map(cellText) };
}

export function fillPreviewText(plan: FillPlan): string {
  if (plan.cells.length === 0) return "拖到目标单元格预览；尚无可写目标";
  const kinds = [plan.copies && "复制单元格（蓝色）", plan.series && "填充单元格（绿色）"].filter(Boolean).join(" / ");
  return `${kinds} · ${plan.cells.length} 格，松开后确认`;
}

export const fillVerb = (plan: FillPlan) => (plan.series ? "填充" : "复制");

export const fillQuestion = (plan: FillPlan) =>
  `将${fillVerb(plan)} ${plan.cells.length} 个单元格并覆盖当前值，是否继续？`;

// Whether the source and target cells still hold what they held when the fill was planned.
export function fillStillValid<R extends GridRow>(
  plan: FillPlan,
  source: readonly string[],
  rows: readonly R[],
  columns: ReadonlyArray<FillColumn<R>>,
): boolean {
  const byId = new Map(rows.map((row) => [row.id, row]));
  const byColumn = new Map(columns.map((column) => [column.id, column]));
  const textNow = (rowId: string, columnId: string) => {
    const row = byId.get(rowId);
    const column = byColumn.get(columnId);
    return row && column ? column.value(row) : "";
  };
  const sourceSame = source.every((key, i) => {
    const split = splitCellKey(key);
    return split !== null && textNow(split.rowId, split.columnId) === plan.sourceTexts[i];
  });
  return sourceSame && plan.cells.every((cell) => textNow(cell.rowId, cell.columnId) === cell.before);
}

// Asks before a fill overwrites cells. True only when the user agreed and the cells still hold
// what the plan was made from; every other outcome is told through `setStatus`.
export async function confirmFill<R extends GridRow>(
  plan: FillPlan,
  source: readonly string[],
  current: () => { rows: readonly R[]; columns: ReadonlyArray<FillColumn<R>> },
  setStatus: (message: string) => void,
): Promise<boolean> {
  let confirmed: boolean;
  try {
    confirmed = await confirmDialog(fillQuestion(plan), {
      title: "确认单元格修改",
      kind: "warning",
      okLabel: "确认修改",
      cancelLabel: "取消",
    });
  } catch {
    setStatus("无法打开确认窗口，未修改单元格。");
    return false;
  }
  if (!confirmed) return false;
  const { rows, columns } = current();
  if (!fillStillValid(plan, source, rows, columns)) {
    setStatus("确认期间源单元格或目标内容已变化，请重新拖动；未修改数据。");
    return false;
  }
  return true;
}
