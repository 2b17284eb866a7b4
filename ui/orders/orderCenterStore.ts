// The order center's view: the tab, the filter with its time range, the checked orders, the
// duplicate comparison and the reload counter, changed only by the named actions below. Every
// change of what the grid lists drops the checked orders, so an action never reaches rows the
// user no longer sees.

import { keepSelected, type DuplicateFinding } from "./duplicateCompare";
import type { OrderRow } from "./orderColumns";
import { withFilterValue, type CustomRange, type OrderFilter, type TimePreset } from "./orderFilter";

export type Tab = "orders" | "stats" | "exchange";

export interface Comparison {
  rows: OrderRow[];
  finding: DuplicateFinding<OrderRow> | null;
}

export const NO_COMPARISON: Comparison = { rows: [], finding: null };

export interface OrderCenterView {
  tab: Tab;
  filter: OrderFilter;
  preset: TimePreset;
  custom: CustomRange;
  selected: ReadonlySet<string>;
  comparing: boolean;
  comparison: Comparison;
  // Raised to read everything again.
  refresh: number;
}

export type OrderCenterAction =
  | { type: "showTab"; tab: Tab }
  | { type: "changeFilter"; filter: OrderFilter }
  | { type: "setTime"; preset: TimePreset; custom: CustomRange }
  | { type: "turnPage"; page: number }
  | { type: "setPageSize"; pageSize: number }
  | { type: "openView"; view: string }
  | { type: "check"; id: string; on: boolean }
  | { type: "select"; ids: readonly string[] }
  | { type: "clearSelection" }
  | { type: "enterComparison" }
  | { type: "compared"; comparison: Comparison }
  | { type: "leaveComparison"; listed: readonly OrderRow[] }
  | { type: "reload" };

export function initialView(first: { filter: OrderFilter; preset: TimePreset; custom: CustomRange }): OrderCenterView {
  return { ...first, tab: "orders", selected: new Set(), comparing: false, comparison: NO_COMPARISON, refresh: 0 };
}

const unchecked = (view: OrderCenterView): OrderCenterView => ({ ...view, selected: new Set() });

// The filter that opens a fulfilment view: its exception kinds all shown.
export function withView(filter: OrderFilter, view: string): OrderFilter {
  return withFilterValue(withFilterValue(filter, "fulfillmentView", view), "exceptionKind", "");
}

export function orderCenterReducer(view: OrderCenterView, action: OrderCenterAction): OrderCenterView {
  switch (action.type) {
    case "showTab":
      // Leaving the order list ends the duplicate comparison.
      if (action.tab === "orders") return { ...view, tab: action.tab };
      return { ...unchecked(view), tab: action.tab, comparing: false, comparison: NO_COMPARISON };
    case "changeFilter":
      return { ...unchecked(view), filter: action.filter };
    case "setTime":
      return { ...unchecked(view), preset: action.preset, custom: action.custom, filter: { ...view.filter, page: 1 } };
    case "turnPage":
      return { ...unchecked(view), filter: { ...view.filter, page: action.page } };
    case "setPageSize":
      return { ...unchecked(view), filter: { ...view.filter, pageSize: action.pageSize } };
    case "openView":
      return {
        ...unchecked(view),
        tab: "orders",
        comparing: false,
        comparison: NO_COMPARISON,
        filter: { ...withView(view.filter, action.view), page: 1 },
      };
    case "check": {
      const selected = new Set(view.selected);
      if (action.on) selected.add(action.id);
      else selected.delete(action.id);
      return { ...view, selected };
    }
    case "select":
      return { ...view, selected: new Set(action.ids) };
    case "clearSelection":
      return unchecked(view);
    case "enterComparison":
      if (view.comparing) return view;
      return { ...unchecked(view), comparing: true, comparison: NO_COMPARISON };
    case "compared":
      return { ...view, comparison: action.comparison, selected: keepSelected(view.selected, action.comparison.rows) };
    case "leaveComparison":
      return {
        ...view,
        comparing: false,
        comparison: NO_COMPARISON,
        selected: keepSelected(view.selected, action.listed),
      };
    case "reload":
      return { ...view, refresh: view.refresh + 1 };
  }
}
