// The fulfilment views of the order list, in the order the page shows them; the empty view is
// every order.

export const FULFILMENT_VIEWS: ReadonlyArray<[string, string]> = [
  ["", "全部订单"],
  ["pending_waybill", "待取号"],
  ["acquired_unprinted", "已取号待打印"],
  ["printing", "打印中"],
  ["printed", "已打印"],
  ["exceptions", "异常订单"],
  ["cancelled", "已作废"],
];

// The shipping-exception kinds in the order the counts name them.
export const EXCEPTION_KINDS = [
  "missing_print_data",
  "print_failed",
  "printing_timeout",
  "acquire_failed",
  "template_missing",
] as const;

// One view's count; a view the answer leaves out has none.
export function viewCount(counts: { [key: string]: unknown }, key: string): number {
  const value = counts[key];
  return typeof value === "number" ? value : 0;
}
