import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { listedPage } from "./listedPage.fixture";
import type { OrderRow } from "./orderColumns";
import { OrderCenterPage } from "./OrderCenterPage";
import type { WaybillPageInputs, WaybillPageSlots } from "./orderCenterSlots";
import { forgetPageMemory } from "./pageMemory";

const listed: OrderRow[] = [
  { id: "a", recipientName: "甲", waybillStatus: "print_failed", shippingExceptionKind: "print_failed" },
  { id: "b", recipientName: "乙", waybillStatus: "printing", shippingExceptionKind: "printing_timeout" },
  { id: "c", recipientName: "丙", waybillStatus: "", shippingExceptionKind: "" },
];
const labels = {
  waybillStatus: { "": "未取号", print_failed: "打印失败", printing: "打印中" },
  shippingException: { print_failed: "打印失败", printing_timeout: "打印超时" },
};

let fake: FakeBridge;
let inputs: WaybillPageInputs[];
let opened: string[];

// A waybill work that draws markers and remembers what the page told it.
function useFakeWaybills(page: WaybillPageInputs): WaybillPageSlots {
  inputs.push(page);
  return {
    rowActions: (row) => <span data-testid={`waybill-${row.id}`}>面单操作</span>,
    bulkEntry: <button type="button">批量面单（{page.selectedIds.length}）</button>,
    dialogs: <div data-testid="waybill-dialogs" />,
    openException: (row) => void opened.push(row.id),
    busy: false,
  };
}

beforeEach(() => {
  localStorage.clear();
  forgetPageMemory();
  inputs = [];
  opened = [];
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: () => listedPage(listed, listed.length),
      data_center_fulfillment_counts: () => ({ all: listed.length }),
      warehouse_list_skus: () => [],
    },
  });
});
afterEach(() => fake.uninstall());

const cell = (row: string, column: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${row}"][data-grid-column="${column}"]`)!;

describe("the order center's waybill slots", () => {
  it("draws the waybill work's row actions, bulk entry and dialogs, and tells it the phone, view and selection", async () => {
    render(
      <OrderCenterPage
        recordColumns={() => []}
        useWaybillActions={useFakeWaybills}
        phone="13800000073"
        waybillLabels={labels}
        viewRequest={{ view: "exceptions", token: 1 }}
      />,
    );
    await screen.findByTestId("waybill-a");
    expect(screen.getByTestId("waybill-dialogs")).toBeTruthy();
    expect(screen.queryByText(/批量面单/)).toBeNull();
    expect(inputs.at(-1)).toMatchObject({ phone: "13800000073", filter: { fulfillmentView: "exceptions" } });

    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    await screen.findByText("批量面单（3）");
    expect(inputs.at(-1)?.selectedIds).toEqual(["a", "b", "c"]);
  });

  it("shows the waybill status and exception labels with their tones, the exception as a button to its dialog", async () => {
    render(<OrderCenterPage recordColumns={() => []} useWaybillActions={useFakeWaybills} waybillLabels={labels} />);
    await screen.findByTestId("waybill-a");
    await waitFor(() => expect(cell("a", "waybill_status")).toBeTruthy());
    expect(cell("a", "waybill_status").querySelector(".order-tone-danger")?.textContent).toBe("打印失败");
    expect(cell("b", "waybill_status").querySelector(".order-tone-progress")?.textContent).toBe("打印中");
    expect(cell("c", "waybill_status").querySelector(".order-tone-muted")?.textContent).toBe("未取号");
    expect(cell("c", "shipping_exception").textContent).toBe("—");
    const timeout = within(cell("b", "shipping_exception")).getByRole("button", { name: "打印超时" });
    expect(timeout.className).toContain("order-tone-progress");
    expect(within(cell("a", "shipping_exception")).getByRole("button").className).toContain("order-tone-danger");
    fireEvent.click(timeout);
    expect(opened).toEqual(["b"]);
  });
});
