import { describe, expect, it } from "vitest";
import type { OrderRow } from "./orderColumns";
import { initialFilter, type OrderFilter } from "./orderFilter";
import { initialView, orderCenterReducer, type OrderCenterAction, type OrderCenterView } from "./orderCenterStore";

const row = (id: string) => ({ id }) as OrderRow;

function comparingView(): OrderCenterView {
  let view = initialView({ filter: { ...initialFilter(50), page: 3 }, preset: "all", custom: { from: "", to: "" } });
  view = orderCenterReducer(view, { type: "enterComparison" });
  view = orderCenterReducer(view, {
    type: "compared",
    comparison: { rows: [row("a"), row("b"), row("c")], finding: null },
  });
  return orderCenterReducer(view, { type: "select", ids: ["a", "b"] });
}

describe("the order center's view", () => {
  it.each<[string, OrderCenterAction, Partial<OrderCenterView> & { page?: number; selectedIds: string[] }]>([
    [
      "a new filter",
      { type: "changeFilter", filter: { ...initialFilter(50), query: "张" } },
      { selectedIds: [], page: 1 },
    ],
    [
      "a time range",
      { type: "setTime", preset: "yesterday", custom: { from: "", to: "" } },
      { selectedIds: [], page: 1 },
    ],
    ["another page", { type: "turnPage", page: 4 }, { selectedIds: [], page: 4 }],
    ["another page size", { type: "setPageSize", pageSize: 200 }, { selectedIds: [], page: 3 }],
    ["the statistics tab", { type: "showTab", tab: "stats" }, { selectedIds: [], comparing: false, tab: "stats" }],
    ["the order tab again", { type: "showTab", tab: "orders" }, { selectedIds: ["a", "b"], comparing: true }],
    ["a fulfilment view", { type: "openView", view: "printing" }, { selectedIds: [], comparing: false, page: 1 }],
    ["a second start of the comparison", { type: "enterComparison" }, { selectedIds: ["a", "b"], comparing: true }],
    ["a reload", { type: "reload" }, { selectedIds: ["a", "b"], refresh: 1 }],
  ])("after %s keeps or drops the checked orders as the grid's rows change", (_, action, want) => {
    const next = orderCenterReducer(comparingView(), action);
    const { selectedIds, page, ...rest } = want;
    expect([...next.selected]).toEqual(selectedIds);
    if (page !== undefined) expect(next.filter.page).toBe(page);
    expect(next).toMatchObject(rest);
  });

  it("opens a fulfilment view with all its exception kinds, from the first page", () => {
    const start = comparingView();
    const filter: OrderFilter = { ...start.filter, fulfillmentView: "exceptions", exceptionKind: "timeout" };
    const next = orderCenterReducer({ ...start, tab: "stats", filter }, { type: "openView", view: "printing" });
    expect(next).toMatchObject({ tab: "orders", comparison: { rows: [], finding: null } });
    expect(next.filter).toMatchObject({ fulfillmentView: "printing", page: 1 });
    expect(next.filter.exceptionKind).toBeUndefined();
  });

  it("keeps only checked orders that are still shown when a comparison comes in or ends", () => {
    let view = comparingView();
    view = orderCenterReducer(view, { type: "compared", comparison: { rows: [row("b"), row("c")], finding: null } });
    expect([...view.selected]).toEqual(["b"]);
    view = orderCenterReducer(view, { type: "check", id: "c", on: true });
    view = orderCenterReducer(view, { type: "leaveComparison", listed: [row("c"), row("d")] });
    expect(view).toMatchObject({ comparing: false, comparison: { rows: [] } });
    expect([...view.selected]).toEqual(["c"]);
    view = orderCenterReducer(view, { type: "check", id: "c", on: false });
    expect(view.selected.size).toBe(0);
  });
});
