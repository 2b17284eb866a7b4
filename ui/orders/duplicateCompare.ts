// Duplicate comparison of the order center: the orders under the filter that the workbench's
// duplicate grouping finds twice or more, shown group by group, and the choice of the surplus
// copies to delete. The grouping itself is handed in by the page's host. Pure: no React, no DOM.

export interface DuplicateFinding<R> {
  /** Groups of two or more orders that repeat each other. */
  groups: ReadonlyArray<readonly R[]>;
  /** Ids of every copy but the one shown first of its group, for rows shown in this order. */
  surplus: (orderedIds: readonly string[]) => string[];
}

export type GroupDuplicates<R> = (orders: readonly R[]) => DuplicateFinding<R>;

type Row = { id: string };

// Rows of every group in save-time order, the groups by their latest save time in the same
// direction; a group is never split.
export function comparisonRows<R extends Row>(
  groups: ReadonlyArray<readonly R[]>,
  savedAt: (row: R) => number,
  direction: "asc" | "desc",
): R[] {
  const sign = direction === "asc" ? 1 : -1;
  const sorted = groups
    .filter((group) => group.length >= 2)
    .map((group, position) => {
      const rows = group
        .map((row, index) => ({ row, index }))
        .sort((a, b) => sign * (savedAt(a.row) - savedAt(b.row)) || a.index - b.index)
        .map((entry) => entry.row);
      return { rows, latest: Math.max(...rows.map(savedAt)), position };
    })
    .sort((a, b) => sign * (a.latest - b.latest) || a.position - b.position);
  return sorted.flatMap((group) => group.rows);
}

export function comparisonLine(count: number): string {
  return `${count} 条 · 基于当前筛选范围的全部正式订单 · 按 Esc 退出`;
}

export const comparisonPagerText = (count: number) => `重复对比共 ${count} 条 · 全部显示`;

export interface SurplusSelection {
  ids: string[];
  message: string;
}

// Keeps, in each group, the order shown first and selects the rows of every other copy.
export function selectSurplus<R extends Row>(finding: DuplicateFinding<R>, shown: readonly R[]): SurplusSelection {
  const ids = finding.surplus(shown.map((row) => row.id));
  if (ids.length === 0) return { ids: [], message: "没有可自动选择的多余重复订单。" };
  return { ids, message: `已保留每组第一笔订单，自动选择 ${ids.length} 条重复订单。` };
}

// The selected ids that still stand among the given rows.
export function keepSelected(selected: ReadonlySet<string>, rows: readonly Row[]): Set<string> {
  const present = new Set(rows.map((row) => row.id));
  return new Set([...selected].filter((id) => present.has(id)));
}
