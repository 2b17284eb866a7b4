// How the grid's value filters show the values the back end stores, and back: coded columns show
// their labels (the waybill columns also name the empty value), and a chosen label turns back
// into the stored value. Other empty values stay empty: the grid itself words them.

import { EXPORT_STATUS_LABELS } from "./orderColumns";

// Labels of the waybill statuses and shipping exceptions, known to the waybill work.
export interface WaybillValueLabels {
  waybillStatus: Readonly<Record<string, string>>;
  shippingException: Readonly<Record<string, string>>;
}

export const NO_WAYBILL_LABELS: WaybillValueLabels = { waybillStatus: {}, shippingException: {} };

const ISSUE_LABELS: Readonly<Record<string, string>> = { normal: "正常", problem: "有问题", unknown: "旧订单待检查" };

function labelsOf(
  column: string,
  waybill: WaybillValueLabels,
): { labels: Readonly<Record<string, string>>; empty: string } | null {
  switch (column) {
    case "shipping_exception":
      return { labels: waybill.shippingException, empty: "—" };
    case "waybill_status":
      return { labels: waybill.waybillStatus, empty: "未取号" };
    case "export_status":
      return { labels: EXPORT_STATUS_LABELS, empty: "" };
    case "issue":
      return { labels: ISSUE_LABELS, empty: "" };
    default:
      return null;
  }
}

export function shownColumnValue(column: string, value: string, waybill: WaybillValueLabels): string {
  const coded = labelsOf(column, waybill);
  if (value === "") return coded?.empty ?? "";
  return coded?.labels[value] ?? value;
}

export function storedColumnValue(column: string, shown: string, waybill: WaybillValueLabels): string {
  const coded = labelsOf(column, waybill);
  if (shown === (coded?.empty ?? "")) return "";
  const code = coded && Object.entries(coded.labels).find(([, label]) => label === shown)?.[0];
  return code ?? shown;
}
