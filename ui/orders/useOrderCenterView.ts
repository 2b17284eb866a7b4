// The order center's view as the page holds it: the store, started from what the page showed
// last while the program runs, a fulfilment view another page asks for, and a reload whenever
// the waybill work announces a changed order.

import { useCallback, useEffect, useReducer } from "react";
import { SHIPPING_ORDER_UPDATED } from "../lib/shippingEvents";
import { initialView, orderCenterReducer } from "./orderCenterStore";
import { upgradeStoredColumnLayout } from "./orderColumns";
import { initialFilter, readPageSize } from "./orderFilter";
import { recallView, rememberView, takeViewRequest, type RememberedView } from "./pageMemory";

function firstView(): RememberedView {
  upgradeStoredColumnLayout();
  return recallView() ?? { filter: initialFilter(readPageSize()), preset: "all", custom: { from: "", to: "" } };
}

// Other pages open a fulfilment view with a request whose token has not been seen.
export function useOrderCenterView(viewRequest: { view: string; token: number } | null) {
  const [view, dispatch] = useReducer(orderCenterReducer, undefined, () => initialView(firstView()));
  const reload = useCallback(() => dispatch({ type: "reload" }), []);
  const { filter, preset, custom } = view;

  useEffect(() => rememberView({ filter, preset, custom }), [filter, preset, custom]);

  useEffect(() => {
    if (!viewRequest || !takeViewRequest(viewRequest.token)) return;
    dispatch({ type: "openView", view: viewRequest.view });
  }, [viewRequest]);

  useEffect(() => {
    const changed = (event: Event) => {
      const detail = (event as CustomEvent<{ recordId?: unknown } | null>).detail;
      if (detail && typeof detail.recordId === "string" && detail.recordId) reload();
    };
    window.addEventListener(SHIPPING_ORDER_UPDATED, changed);
    return () => window.removeEventListener(SHIPPING_ORDER_UPDATED, changed);
  }, [reload]);

  return { view, dispatch, reload };
}
