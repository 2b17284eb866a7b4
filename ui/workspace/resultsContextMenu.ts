// The entries of the results table's context menu: AI calibration and deleting of the clicked or
// selected rows, and on the spec columns the matching rules and quick matching over the cell, the
// selected cells, the checked rows or the whole list.

import type { ColumnMenuItem, ColumnMenuRequest } from "../lib/grid";

export interface ResultsMenuParts {
  calibrating: boolean;
  calibrate: (ids: string[]) => void;
  deleteRows: (ids: string[]) => void;
  // A quick match runs.
  matching: boolean;
  openRules: () => void;
  quickMatch: (ids: readonly string[]) => void;
  checkedIds: readonly string[];
  shownIds: readonly string[];
}

export function resultsContextMenu(request: ColumnMenuRequest, parts: ResultsMenuParts): ColumnMenuItem[] {
  const ids =
    request.inSelection && request.selectedRowIds.length > 0
      ? request.selectedRowIds
      : request.rowId
        ? [request.rowId]
        : [];
  const { matching: disabled, quickMatch } = parts;
  const items: ColumnMenuItem[] = [
    {
      label: ids.length > 1 ? `AI 校准所选 ${ids.length} 行` : "AI 校准当前行",
      onClick: () => parts.calibrate(ids),
      disabled: parts.calibrating || ids.length === 0,
    },
  ];
  if (ids.length > 0)
    items.push({
      label: ids.length > 1 ? `删除选中行（${ids.length}）` : "删除当前行",
      danger: true,
      onClick: () => parts.deleteRows(ids),
    });
  if (request.column !== "spec_name" && request.column !== "warehouse_spec" && request.column !== "") return items;
  items.push({ label: "匹配规则…", onClick: parts.openRules, disabled });
  if (request.rowId) {
    const rowId = request.rowId;
    items.push({ label: "快速匹配 · 当前单元格", onClick: () => quickMatch([rowId]), disabled });
  }
  if (request.selectedRowIds.length > 0)
    items.push({
      label: `快速匹配 · 已选单元格（${request.selectedCells}）`,
      onClick: () => quickMatch(request.selectedRowIds),
      disabled,
    });
  if (parts.checkedIds.length > 0)
    items.push({
      label: `快速匹配 · 勾选行（${parts.checkedIds.length}）`,
      onClick: () => quickMatch(parts.checkedIds),
      disabled,
    });
  items.push({
    label: `快速匹配 · 整个列表（${parts.shownIds.length}）`,
    onClick: () => quickMatch(parts.shownIds),
    disabled,
  });
  return items;
}
