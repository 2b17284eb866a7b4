// The workbench's record columns as the order grid shows them: formal orders carry the quality
// issues stored at their last save, and the grid reads the SKU list the order center loaded.

import type { CustomerEntry } from "../capture/customers";
import type { QualityIssue, RecordAssessment } from "../capture/quality_audit";
import type { GridColumn } from "../lib/grid";
import type { MatchExplanation } from "../warehouse/matching";
import type { WarehouseSku } from "../warehouse/skuRecord";
import type { FormalOrderRecord } from "./formalOrder";
import { recordColumns, type RecordColumnHandlers } from "./recordColumns";

function storedIssues(order: FormalOrderRecord): QualityIssue[] {
  if (!Array.isArray(order.qualityIssues)) return [];
  return order.qualityIssues.filter(
    (issue): issue is QualityIssue =>
      typeof issue === "object" && issue !== null && typeof (issue as QualityIssue).label === "string",
  );
}

export function storedAssessments(orders: readonly FormalOrderRecord[]): Map<string, RecordAssessment> {
  const assessments = new Map<string, RecordAssessment>();
  for (const order of orders) {
    const issues = storedIssues(order);
    if (issues.length > 0)
      assessments.set(order.id, { recordId: order.id, issues, blocking: issues.some((issue) => issue.blocking) });
  }
  return assessments;
}

const NOTHING = () => undefined;

// Without handlers the cells only show: no editors, nothing to fill or paste.
const READ_ONLY: RecordColumnHandlers = {
  onField: NOTHING,
  onRegion: NOTHING,
  onSender: NOTHING,
  onCustomSender: NOTHING,
  onCustomer: NOTHING,
  onOpenSource: NOTHING,
  onOpenIssue: NOTHING,
  onBindSku: NOTHING,
};

export function formalOrderColumns(
  inputs: {
    customers: readonly CustomerEntry[];
    skus: readonly WarehouseSku[];
    orders: readonly FormalOrderRecord[];
  },
  handlers?: RecordColumnHandlers,
): GridColumn<FormalOrderRecord>[] {
  const columns = recordColumns(
    {
      customers: inputs.customers,
      assessments: storedAssessments(inputs.orders),
      skuById: new Map(inputs.skus.map((sku) => [sku.id, sku])),
      explanations: new Map<string, MatchExplanation<WarehouseSku>>(),
    },
    handlers ?? READ_ONLY,
  ) as GridColumn<FormalOrderRecord>[];
  if (handlers) return columns;
  return columns.map(({ editor: _editor, fillable: _fillable, pasteable: _pasteable, ...shown }) => shown);
}
