import { beforeEach, describe, expect, it } from "vitest";
import { ORDER_COLUMNS_KEY, upgradeStoredColumnLayout } from "./orderColumns";

beforeEach(() => localStorage.clear());

describe("upgradeStoredColumnLayout", () => {
  const layout = (order: unknown) => JSON.stringify({ order, widths: { phone: 150 }, hidden: ["remark"] });
  it.each([
    [
      "inserts the exception column after the waybill status",
      layout(["phone", "waybill_status", "printed_at_ms"]),
      layout(["phone", "waybill_status", "shipping_exception", "printed_at_ms"]),
    ],
    [
      "inserts it at the end when the waybill status is last",
      layout(["phone", "waybill_status"]),
      layout(["phone", "waybill_status", "shipping_exception"]),
    ],
    ["keeps a layout that has it", layout(["shipping_exception", "waybill_status"]), null],
    ["keeps a layout without the waybill status", layout(["phone", "printed_at_ms"]), null],
    ["keeps an order that is no list", layout("waybill_status"), null],
    ["keeps text that is no JSON", "{order:[waybill_status", null],
    ["keeps a list at the top", JSON.stringify(["waybill_status"]), null],
  ])("%s", (_name, stored, expected) => {
    localStorage.setItem(ORDER_COLUMNS_KEY, stored);
    upgradeStoredColumnLayout();
    expect(localStorage.getItem(ORDER_COLUMNS_KEY)).toBe(expected ?? stored);
  });

  it("stores nothing when there is no layout", () => {
    upgradeStoredColumnLayout();
    expect(localStorage.getItem(ORDER_COLUMNS_KEY)).toBeNull();
  });
});
