// The duplicate comparison of the order center: while it is on, every order under the filter,
// grouped by the workbench's duplicate check with each group kept together, and Escape outside a
// field leaves it.

import { useCallback, useEffect, useRef, useState, type Dispatch } from "react";
import { describeError } from "../lib/errors";
import { comparisonRows, type GroupDuplicates } from "./duplicateCompare";
import * as commands from "./orderCenterCommands";
import type { OrderCenterAction, OrderCenterView } from "./orderCenterStore";
import type { OrderRow } from "./orderColumns";
import { requestFilter } from "./orderFilter";

const savedAtOf = (row: OrderRow) => (typeof row.savedAtMs === "number" ? row.savedAtMs : 0);

export interface OrderComparisonInputs {
  view: OrderCenterView;
  // Changes with everything the request is built from.
  loadKey: string;
  groupDuplicates?: GroupDuplicates<OrderRow>;
  mapOrder: (order: unknown) => OrderRow;
  dispatch: Dispatch<OrderCenterAction>;
  // The listed page's orders, whose checks survive the comparison's end.
  listed: readonly OrderRow[];
  onFailure: (message: string) => void;
}

export function useOrderComparison({
  view,
  loadKey,
  groupDuplicates,
  mapOrder,
  dispatch,
  listed,
  onFailure,
}: OrderComparisonInputs) {
  const { comparing, filter, preset, custom, refresh } = view;
  const [comparisonLoading, setComparisonLoading] = useState(false);
  const failed = useRef(onFailure);
  failed.current = onFailure;
  const leaveComparison = useCallback(() => dispatch({ type: "leaveComparison", listed }), [dispatch, listed]);

  useEffect(() => {
    if (!comparing || !groupDuplicates) return undefined;
    let current = true;
    setComparisonLoading(true);
    commands
      .allOrders(requestFilter(filter, preset, custom, new Date()))
      .then((orders) => {
        if (!current) return;
        const finding = groupDuplicates(orders.map(mapOrder));
        const rows = comparisonRows(finding.groups, savedAtOf, filter.sortDirection === "asc" ? "asc" : "desc");
        dispatch({ type: "compared", comparison: { rows, finding } });
      })
      .catch((failure) => {
        if (!current) return;
        failed.current(describeError(failure));
      })
      .finally(() => current && setComparisonLoading(false));
    return () => {
      current = false;
    };
    // The key holds everything the filter is built from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [comparing, loadKey, refresh, groupDuplicates]);

  useEffect(() => {
    if (!comparing) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      const focus = document.activeElement;
      if (
        focus instanceof HTMLInputElement ||
        focus instanceof HTMLTextAreaElement ||
        focus instanceof HTMLSelectElement
      )
        return;
      leaveComparison();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [comparing, leaveComparison]);

  return { comparisonLoading, leaveComparison };
}
