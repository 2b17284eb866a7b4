// The entries of the order grid's context menu: AI calibration of the clicked or selected rows,
// deleting the selected rows, ignoring their duplicate reminder, and on the spec columns the
// matching rules and quick matching over the cell, the selection, the checked rows, the page or
// everything under the filter. Each part is offered only when the page has it.

import type { ColumnMenuItem, ColumnMenuRequest } from "../lib/grid";
import { duplicatedRows, ignoreDuplicatesLabel, type OrderAssessments } from "./orderReview";

export interface OrderMenuParts {
  calibration?: { run: (ids: readonly string[]) => void; running: boolean };
  deleteRows: (ids: readonly string[]) => void;
  // An exclusive operation runs.
  busy: boolean;
  duplicates?: { assessments: OrderAssessments; ignore: (ids: readonly string[]) => void };
  openRules?: () => void;
  matching?: {
    running: boolean;
    matchRows: (ids: readonly string[]) => void;
    matchFilter: () => void;
    checkedIds: readonly string[];
    shownIds: readonly string[];
  };
}

const SPEC_COLUMNS = new Set(["", "spec_name", "warehouse_spec"]);

export function orderContextMenu(request: ColumnMenuRequest, parts: OrderMenuParts): ColumnMenuItem[] {
  const items: ColumnMenuItem[] = [];
  const { calibration, duplicates, matching } = parts;
  if (calibration && request.rowId) {
    const ids = request.inSelection && request.selectedRowIds.length > 1 ? request.selectedRowIds : [request.rowId];
    items.push({
      label: ids.length > 1 ? `AI 校准所选 ${ids.length} 行` : "AI 校准当前行",
      onClick: () => calibration.run(ids),
      disabled: calibration.running,
    });
  }
  const doomed = request.selectedRowIds;
  if (doomed.length > 0)
    items.push({
      label: doomed.length > 1 ? `删除选中行（${doomed.length}）` : "删除当前行",
      danger: true,
      disabled: parts.busy,
      onClick: () => parts.deleteRows(doomed),
    });
  // The duplicate reminder of the clicked row, or of the selected rows when the click lies in the
  // selection.
  if (duplicates && request.rowId) {
    const clicked = request.inSelection && request.selectedRowIds.length > 0 ? request.selectedRowIds : [request.rowId];
    const ids = duplicatedRows(clicked, duplicates.assessments);
    if (ids.length > 0) items.push({ label: ignoreDuplicatesLabel(ids.length), onClick: () => duplicates.ignore(ids) });
  }
  if (!SPEC_COLUMNS.has(request.column)) return items;
  if (parts.openRules) items.push({ label: "匹配规则…", onClick: parts.openRules });
  if (!matching) return items;
  const disabled = matching.running;
  if (request.rowId) {
    const rowId = request.rowId;
    items.push({ label: "快速匹配 · 当前单元格", onClick: () => matching.matchRows([rowId]), disabled });
  }
  if (request.selectedRowIds.length > 0)
    items.push({
      label: `快速匹配 · 蓝色选区（${request.selectedRowIds.length}）`,
      onClick: () => matching.matchRows(request.selectedRowIds),
      disabled,
    });
  if (matching.checkedIds.length > 0)
    items.push({
      label: `快速匹配 · 勾选行（${matching.checkedIds.length}）`,
      onClick: () => matching.matchRows(matching.checkedIds),
      disabled,
    });
  items.push(
    {
      label: `快速匹配 · 当前页（${matching.shownIds.length}）`,
      onClick: () => matching.matchRows(matching.shownIds),
      disabled,
    },
    { label: "快速匹配 · 当前筛选全部", onClick: matching.matchFilter, disabled },
  );
  return items;
}
