// The order grid's tools beside editing: the AI calibration of rows, the page or the filter,
// quick matching to warehouse SKUs, and the context menu that offers them with deleting and the
// duplicate reminder.

import { useRef, useState } from "react";
import { describeError } from "../lib/errors";
import type { ColumnMenuItem, ColumnMenuRequest } from "../lib/grid";
import * as commands from "./orderCenterCommands";
import type { OrderCenterView } from "./orderCenterStore";
import type { OrderCenterPageProps } from "./orderCenterSlots";
import type { OrderRow } from "./orderColumns";
import { calibrateOrders, type CalibrationRequest } from "./orderCalibration";
import { orderContextMenu } from "./orderContextMenu";
import type { OrderAssessments } from "./orderReview";
import { requestFilter } from "./orderFilter";
import { MATCHING, quickMatchFilter, quickMatchOrders } from "./quickMatch";
import type { OrderGridEditing } from "./useOrderGridEditing";

export interface OrderGridToolInputs extends Pick<
  OrderCenterPageProps,
  "calibrator" | "editing" | "matching" | "checks" | "ruleEditor"
> {
  view: OrderCenterView;
  grid: OrderGridEditing<OrderRow>;
  assessments: OrderAssessments | undefined;
  // What the grid shows now, read again while a calibration runs.
  shown: { readonly current: { rows: readonly OrderRow[]; viewKey: string } };
  rules: readonly object[];
  busy: boolean;
  calibrating: boolean;
  setCalibrating: (on: boolean) => void;
  mapOrder: (order: unknown) => OrderRow;
  deleteOrders: (ids: readonly string[]) => void;
  openRules: () => void;
  setStatus: (message: string) => void;
  report: (message: string) => void;
  reload: () => void;
}

export function useOrderGridTools({
  calibrator,
  editing,
  matching,
  checks,
  ruleEditor,
  view,
  grid,
  assessments,
  shown,
  rules,
  busy,
  calibrating,
  setCalibrating,
  mapOrder,
  deleteOrders,
  openRules,
  setStatus,
  report,
  reload,
}: OrderGridToolInputs) {
  const { filter, preset, custom, selected, comparing, comparison } = view;
  const [matchRunning, setMatchRunning] = useState(false);
  const calibratingNow = useRef(false);

  const calibrate = async (request: CalibrationRequest) => {
    if (!calibrator || !editing || calibratingNow.current || busy) return;
    calibratingNow.current = true;
    setCalibrating(true);
    try {
      await calibrateOrders(request, {
        calibrator,
        readAll: async (sent) => (await commands.allOrders(sent)).map(mapOrder),
        filter: requestFilter(filter, preset, custom, new Date()),
        comparisonRows: comparing ? comparison.rows : null,
        shownRows: () => shown.current.rows,
        viewKey: () => shown.current.viewKey,
        editCount: grid.editCount,
        sameRecord: editing.sameRecord,
        updatedAt: (order) => order.updatedAtMs,
        drained: grid.queue.drained,
        enqueue: grid.queue.enqueue,
        applyRows: grid.apply,
        store: editing.store,
        refresh: reload,
        setStatus: report,
        describeError,
      });
    } finally {
      calibratingNow.current = false;
      setCalibrating(false);
    }
  };

  const quickMatch = async (run: () => Promise<string>) => {
    if (matchRunning) return;
    setMatchRunning(true);
    setStatus(MATCHING);
    try {
      report(await run());
    } finally {
      setMatchRunning(false);
    }
  };
  const quickMatchRun = { matching: matching!, rules, enqueue: grid.queue.enqueue, refresh: reload };
  const matchOrders = (ids: readonly string[]) => {
    const wanted = new Set(ids);
    const orders = grid.rows.filter((order) => wanted.has(order.id));
    void quickMatch(() => quickMatchOrders(orders, { ...quickMatchRun, store: editing!.store }));
  };

  const contextMenuItems = (request: ColumnMenuRequest): ColumnMenuItem[] =>
    orderContextMenu(request, {
      calibration:
        calibrator && editing
          ? { run: (ids) => void calibrate({ kind: "orders", ids }), running: calibrating }
          : undefined,
      deleteRows: deleteOrders,
      busy,
      duplicates:
        checks && editing && assessments
          ? {
              assessments,
              ignore: (ids) => {
                const wanted = new Set(ids);
                grid.apply(
                  grid.rows.map((order) => (wanted.has(order.id) ? checks.ignore(order, ["duplicate"]) : order)),
                );
              },
            }
          : undefined,
      openRules: ruleEditor ? openRules : undefined,
      matching:
        matching && editing
          ? {
              running: matchRunning,
              matchRows: matchOrders,
              matchFilter: () =>
                void quickMatch(() =>
                  quickMatchFilter(requestFilter(filter, preset, custom, new Date()), quickMatchRun),
                ),
              checkedIds: [...selected],
              shownIds: grid.rows.map((order) => order.id),
            }
          : undefined,
    });

  return { calibrate, contextMenuItems };
}
