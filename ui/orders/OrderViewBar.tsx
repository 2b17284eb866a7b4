// The order center's views over the filter: the fulfilment views with their counts, the
// exception kinds of the exception view, the total cards and the duplicate comparison's line.

import { comparisonLine } from "./duplicateCompare";
import { EXCEPTION_KINDS, FULFILMENT_VIEWS, viewCount } from "./fulfilmentViews";
import type { WaybillValueLabels } from "./columnValues";
import type { FormalOrderPage, FulfilmentCounts } from "./orderCenterCommands";
import { withFilterValue, type OrderFilter } from "./orderFilter";

interface Card {
  label: string;
  count: (result: Omit<FormalOrderPage, "items">) => number;
  apply: Partial<OrderFilter>;
}

const CARDS: readonly Card[] = [
  { label: "总订单", count: (r) => r.total, apply: {} },
  { label: "总件数", count: (r) => r.totalUnits, apply: {} },
  { label: "未导出", count: (r) => r.notExportedCount, apply: { exportStatus: "not_exported" } },
  { label: "已导出", count: (r) => r.exportedCount, apply: { exportStatus: "exported" } },
  { label: "导出失败", count: (r) => r.failedCount, apply: { exportStatus: "failed" } },
  { label: "有问题/待检查", count: (r) => r.problemCount, apply: { qualityStatus: "problem_unknown" } },
];

function cardActive(card: Card, filter: OrderFilter): boolean {
  const entries = Object.entries(card.apply) as Array<[keyof OrderFilter, unknown]>;
  return entries.some(([key, value]) => filter[key] === value);
}

export interface OrderViewBarProps {
  filter: OrderFilter;
  counts: FulfilmentCounts | null;
  // What the cards count: the listed page's totals, or the statistics on their tab.
  totals: Omit<FormalOrderPage, "items">;
  loading: boolean;
  waybillLabels: WaybillValueLabels;
  comparing: boolean;
  comparedCount: number;
  onFilter: (next: OrderFilter) => void;
  onOpenView: (view: string) => void;
  onLeaveComparison: () => void;
}

export function OrderViewBar({
  filter,
  counts,
  totals,
  loading,
  waybillLabels,
  comparing,
  comparedCount,
  onFilter,
  onOpenView,
  onLeaveComparison,
}: OrderViewBarProps) {
  const exceptionKinds = counts?.kinds ?? {};
  return (
    <>
      <div className="order-center-views" role="group" aria-label="订单履约视图">
        {FULFILMENT_VIEWS.map(([view, label]) => (
          <button
            key={view}
            type="button"
            className={(filter.fulfillmentView ?? "") === view ? "active" : ""}
            onClick={() => onOpenView(view)}
          >
            {label} {counts ? viewCount(counts, view || "all") : "—"}
          </button>
        ))}
      </div>
      {filter.fulfillmentView === "exceptions" && (
        <div className="order-center-views" role="group" aria-label="异常分类">
          <button
            type="button"
            className={filter.exceptionKind ? "" : "active"}
            onClick={() => onFilter(withFilterValue(filter, "exceptionKind", ""))}
          >
            全部异常
          </button>
          {EXCEPTION_KINDS.map((kind) => (
            <button
              key={kind}
              type="button"
              className={filter.exceptionKind === kind ? "active" : ""}
              onClick={() => onFilter(withFilterValue(filter, "exceptionKind", kind))}
            >
              {waybillLabels.shippingException[kind] ?? kind} {exceptionKinds[kind] ?? 0}
            </button>
          ))}
        </div>
      )}
      <div className="order-center-cards">
        {CARDS.map((card) => (
          <button
            key={card.label}
            type="button"
            className={cardActive(card, filter) ? "active" : ""}
            onClick={() => onFilter({ ...filter, ...card.apply, page: 1 })}
          >
            <span>{card.label}</span>
            <strong>{loading ? "…" : card.count(totals)}</strong>
          </button>
        ))}
      </div>
      {comparing && (
        <div className="order-center-compare" role="region" aria-label="重复数据对比">
          <strong>重复数据对比</strong>
          <span>{comparisonLine(comparedCount)}</span>
          <button type="button" onClick={onLeaveComparison}>
            退出对比
          </button>
        </div>
      )}
    </>
  );
}
