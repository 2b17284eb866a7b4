// The review side of the order grid: the live quality check of the shown rows, the inspected
// order shown in the review panel beside the grid, and the issue popover of the issue column.
// Every change it makes to an order goes through the grid's edit, so it is undoable and stored
// through the page's save queue.

import { useCallback, useMemo, useState } from "react";
import { copyText } from "../lib/clipboard";
import {
  COPY_FAILED,
  ignoreReminders,
  neighbour,
  originalText,
  SOURCE_COPIED,
  toggleReview,
  type OrderAssessment,
  type OrderAssessments,
  type OrderChecks,
} from "./orderReview";

type Row = { id: string } & Record<string, unknown>;

export interface PopoverPlace {
  top: number;
  left: number;
}

export interface ReviewPanelSlot<R> {
  order: R | undefined;
  assessment: OrderAssessment | undefined;
  calibrating: boolean;
  onPrevious: () => void;
  onNext: () => void;
  onCalibrate: () => void;
  onIgnore: () => void;
  onOpenDetail: () => void;
  onCopySource: () => void;
  onToggleReview: () => void;
}

export interface IssuePopoverSlot<R> {
  order: R;
  assessment: OrderAssessment | undefined;
  place: PopoverPlace;
  onClose: () => void;
  // Left out while the duplicates cannot be shown.
  onShowDuplicates?: () => void;
  onIgnore: (code: string) => void;
  onOpenDetail: () => void;
}

export interface OrderReviewOptions<R> {
  rows: readonly R[];
  checks: OrderChecks<R> | undefined;
  edit: (id: string, change: (order: R) => R) => void;
  report: (message: string) => void;
  calibrating: boolean;
  onCalibrate: (id: string) => void;
  onOpenDetail: (order: R) => void;
  onShowDuplicates?: () => void;
}

// Puts the row in the middle of the grid's view. Inside the quoted value only quotes and
// backslashes need escaping.
function scrollToRow(id: string): void {
  const quoted = id.replace(/["\\]/g, "\\$&");
  document.querySelector(`td[data-grid-row="${quoted}"]`)?.scrollIntoView?.({ block: "center" });
}

export function useOrderReview<R extends Row>(options: OrderReviewOptions<R>) {
  const { rows, checks, edit, report, calibrating, onCalibrate, onOpenDetail, onShowDuplicates } = options;
  const [inspectedId, setInspectedId] = useState("");
  const [popover, setPopover] = useState<{ id: string; place: PopoverPlace } | null>(null);

  // The check judges the shown rows together; the host caches what is costly per record.
  const assessments: OrderAssessments | undefined = useMemo(() => checks?.assess(rows), [checks, rows]);

  const inspected = rows.find((row) => row.id === inspectedId);
  const step = (by: 1 | -1) => {
    const next = neighbour(rows, inspectedId, by);
    if (!next) return;
    setInspectedId(next.id);
    scrollToRow(next.id);
  };

  const ignore = (order: R, assessment: OrderAssessment | undefined) => {
    if (!checks) return;
    const outcome = ignoreReminders(order, assessment, checks);
    if (outcome.order) {
      const ignored = outcome.order;
      edit(order.id, () => ignored);
    }
    report(outcome.message);
  };

  const panel = (): ReviewPanelSlot<R> => ({
    order: inspected,
    assessment: inspected && assessments?.get(inspected.id),
    calibrating,
    onPrevious: () => step(-1),
    onNext: () => step(1),
    onCalibrate: () => inspected && onCalibrate(inspected.id),
    onIgnore: () => inspected && ignore(inspected, assessments?.get(inspected.id)),
    onOpenDetail: () => inspected && onOpenDetail(inspected),
    onCopySource: () => {
      if (!inspected) return;
      copyText(originalText(inspected)).then(
        () => report(SOURCE_COPIED),
        () => report(COPY_FAILED),
      );
    },
    onToggleReview: () => {
      if (!inspected || !checks) return;
      const outcome = toggleReview(inspected, checks);
      edit(inspected.id, () => outcome.order);
      report(outcome.message);
    },
  });

  const openIssue = useCallback(
    (id: string, place: PopoverPlace) => setPopover((open) => (open?.id === id ? null : { id, place })),
    [],
  );
  const popoverOrder = popover ? rows.find((row) => row.id === popover.id) : undefined;
  const issuePopover = (): IssuePopoverSlot<R> | null =>
    popover && popoverOrder
      ? {
          order: popoverOrder,
          assessment: assessments?.get(popoverOrder.id),
          place: popover.place,
          onClose: () => setPopover(null),
          onShowDuplicates,
          onIgnore: (code) => {
            if (checks) edit(popoverOrder.id, (order) => checks.ignore(order, [code]));
          },
          onOpenDetail: () => onOpenDetail(popoverOrder),
        }
      : null;

  // The order whose cell was clicked last.
  const inspect = useCallback((row: R) => setInspectedId(row.id), []);

  return { assessments, inspectedId, inspect, setInspectedId, panel, openIssue, issuePopover };
}
