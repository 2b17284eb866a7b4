// The workbench's record columns as the order grid shows them: the issues of the live quality
// check over the shown orders (else those stored at each order's last save), and the warehouse
// match explanations over the SKU list the order center loaded and the rules it read.

import type { CustomerEntry } from "../capture/customers";
import type { QualityIssue, RecordAssessment } from "../capture/quality_audit";
import type { GridColumn } from "../lib/grid";
import { explain_records, type MatchableRecord, type MatchExplanation, type MatchRule } from "../warehouse/matching";
import type { WarehouseSku } from "../warehouse/skuRecord";
import type { FormalOrderRecord } from "../records/formalOrder";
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

type Explanation = MatchExplanation<WarehouseSku>;

// Explanations of the shown orders, each kept with the order object it was made for: after an
// edit only the changed orders are explained again. A new SKU list or new rules start afresh.
export function explanationCache(): (
  orders: readonly MatchableRecord[],
  skus: readonly WarehouseSku[],
  rules: readonly MatchRule[],
) => Map<string, Explanation> {
  let made: {
    skus: readonly WarehouseSku[];
    rules: readonly MatchRule[];
    byOrder: WeakMap<object, Explanation>;
  } | null = null;
  return (orders, skus, rules) => {
    if (!made || made.skus !== skus || made.rules !== rules) made = { skus, rules, byOrder: new WeakMap() };
    const { byOrder } = made;
    const missing = orders.filter((order) => !byOrder.has(order));
    if (missing.length > 0) {
      const fresh = explain_records(
        missing,
        skus.filter((sku) => sku.enabled),
        rules,
      );
      for (const order of missing) {
        const explanation = fresh.get(order.id);
        if (explanation) byOrder.set(order, explanation);
      }
    }
    const explanations = new Map<string, Explanation>();
    for (const order of orders) {
      const explanation = byOrder.get(order);
      if (explanation) explanations.set(order.id, explanation);
    }
    return explanations;
  };
}

export function formalOrderColumns(
  inputs: {
    customers: readonly CustomerEntry[];
    skus: readonly WarehouseSku[];
    orders: readonly FormalOrderRecord[];
    assessments?: ReadonlyMap<string, RecordAssessment>;
    explanations?: ReadonlyMap<string, Explanation>;
  },
  handlers?: RecordColumnHandlers,
): GridColumn<FormalOrderRecord>[] {
  const columns = recordColumns(
    {
      customers: inputs.customers,
      assessments: inputs.assessments ?? storedAssessments(inputs.orders),
      skuById: new Map(inputs.skus.map((sku) => [sku.id, sku])),
      explanations: inputs.explanations ?? new Map<string, Explanation>(),
    },
    handlers ?? READ_ONLY,
  ) as GridColumn<FormalOrderRecord>[];
  if (handlers) return columns;
  return columns.map(({ editor: _editor, fillable: _fillable, pasteable: _pasteable, ...shown }) => shown);
}
