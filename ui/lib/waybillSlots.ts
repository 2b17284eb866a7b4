// What the order center page and the waybill actions hand each other. The two are neighbouring
// features that may not import each other; the shell joins them, and both read the contract
// here, each with its own row type.

import type { ReactNode } from "react";

// What the page tells the waybill actions.
export interface WaybillPageInputs<Row> {
  phone: string;
  // The shown fulfilment view and exception kind.
  filter: { fulfillmentView?: string; exceptionKind?: string };
  selectedIds: readonly string[];
  pageBusy: boolean;
  report: (message: string) => void;
  refresh: () => void;
  announceBusy: (busy: boolean) => void;
  openTrace: (order: Row) => void;
}

// What the waybill actions draw into the page.
export interface WaybillPageSlots<Row> {
  rowActions: (row: Row) => ReactNode;
  bulkEntry: ReactNode;
  dialogs: ReactNode;
  openException: (row: Row) => void;
  // A preflight or batch run is going on: the page counts as busy.
  busy: boolean;
}
