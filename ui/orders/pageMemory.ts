// What the order center remembers while the program runs (never stored): returning to the page
// shows the last filter, time preset and custom range again, from the first page, and a view
// request already followed is not followed again.

import type { CustomRange, OrderFilter, TimePreset } from "./orderFilter";

export interface RememberedView {
  filter: OrderFilter;
  preset: TimePreset;
  custom: CustomRange;
}

let remembered: RememberedView | null = null;
let lastViewToken = 0;

export function rememberView(view: RememberedView): void {
  remembered = view;
}

export function recallView(): RememberedView | null {
  return remembered && { ...remembered, filter: { ...remembered.filter, page: 1 } };
}

// True the first time a token is seen.
export function takeViewRequest(token: number): boolean {
  if (token <= lastViewToken) return false;
  lastViewToken = token;
  return true;
}

// For tests: a fresh start of the program.
export function forgetPageMemory(): void {
  remembered = null;
  lastViewToken = 0;
}
