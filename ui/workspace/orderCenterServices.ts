// What the order center takes from the workbench, handed in by the page's host: editing and
// storing orders, the duplicate grouping, quick matching with the warehouse's SKUs and rules, and the AI
// calibration with its merge. Formal orders are workbench records with more keys.

import { is_reviewed, mark_reviewed, type AddressRecord } from "../records/address_record";
import { calibrateRecords, calibrationSummary, mergeCalibration } from "../capture/ai_calibration";
import { aiAvailable, type AiUsageCallback, type CalibrationOptions } from "../capture/ai_requests";
import type { AiSettings } from "../capture/ai_settings";
import { assess_records, duplicate_groups, surplus_duplicates } from "../capture/quality_audit";
import type { DuplicateFinding } from "../orders/duplicateCompare";
import type { OrderCalibrator } from "../orders/orderCalibration";
import type { OrderAssessment, OrderChecks } from "../orders/orderReview";
import type { OrderMatching } from "../orders/quickMatch";
import type { OrderEditing } from "../orders/useOrderGridEditing";
import { prepareMatcher, type MatchRule } from "../warehouse/matching";
import { load_match_rules } from "../warehouse/matchRules";
import { listWarehouseSkus } from "../warehouse/skuList";
import type { FormalOrderRecord } from "../records/formalOrder";
import { sameFormalRecord, updateFormalOrders } from "./formalOrderUpdate";
import { cellWritten, issueIgnored } from "./recordEdits";
import { ignorableCodes } from "./ReviewPanel";

type Order = AddressRecord;

export const formalOrderEditing: OrderEditing<FormalOrderRecord> = {
  store: (orders, context) => updateFormalOrders(orders, context),
  sameRecord: sameFormalRecord,
  writeCells: (order, cells) => cells.reduce((current, cell) => cellWritten(current, cell.columnId, cell.value), order),
};

export function groupFormalDuplicates<R extends Order>(orders: readonly R[]): DuplicateFinding<R> {
  const groups = duplicate_groups([...orders]);
  return {
    groups: groups.map((group) => group.records as R[]),
    surplus: (orderedIds) => surplus_duplicates(groups, [...orderedIds]),
  };
}

export const formalOrderMatching: OrderMatching = {
  loadRules: load_match_rules,
  async prepare(rules) {
    const skus = await listWarehouseSkus();
    const matcher = prepareMatcher(
      skus.filter((sku) => sku.enabled),
      rules as readonly MatchRule[],
    );
    return (spec) => matcher.explain(spec).matchedSku?.id;
  },
};

const quantityLock: CalibrationOptions = { lockQuantity: (record) => record.quantity_locked === true };

export function formalOrderCalibrator<R extends Order>(
  ai: AiSettings | undefined,
  onUsage?: AiUsageCallback,
): OrderCalibrator<R> {
  return {
    usable: () => ai !== undefined && aiAvailable(ai),
    problemIds: (orders) =>
      new Set(
        assess_records([...orders])
          .records.filter((assessment) => assessment.issues.length > 0)
          .map((assessment) => assessment.recordId),
      ),
    calibrate: (orders, onProgress) => calibrateRecords(orders, ai!, onUsage, onProgress, quantityLock.lockQuantity),
    merge: (current, read, answers, ids) => {
      const merged = mergeCalibration(current, read, answers as Array<Record<string, unknown>>, ids, quantityLock);
      return { ...merged, records: merged.records as R[] };
    },
    summary: calibrationSummary,
  };
}

// The workbench's quality check and review rules on the shown orders.
export const formalOrderChecks: OrderChecks<FormalOrderRecord> = {
  assess: (orders) =>
    new Map<string, OrderAssessment>(assess_records([...orders]).records.map((entry) => [entry.recordId, entry])),
  ignorableCodes,
  ignore: (order, codes) => codes.reduce(issueIgnored, order),
  reviewed: is_reviewed,
  // Stored orders carry "" for "no SKU": an order never matched is marked as it will be stored,
  // or its first store would take the mark back.
  markReviewed: (order, reviewed) =>
    reviewed
      ? (mark_reviewed({ ...order, warehouse_sku_id: order.warehouse_sku_id ?? "" }) as FormalOrderRecord)
      : { ...order, review_signature: "" },
};
