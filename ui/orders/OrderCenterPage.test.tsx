import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { OrderCenterPage } from "./OrderCenterPage";

let orders: Array<{ id: string; recipient: string }>;
let fake: FakeBridge;

function page(filter: Record<string, unknown>) {
  const size = filter.pageSize as number;
  const number = filter.page as number;
  return {
    items: orders.slice((number - 1) * size, number * size),
    total: orders.length,
    totalUnits: orders.length,
    exportedCount: 0,
    notExportedCount: orders.length,
    failedCount: 0,
    problemCount: 0,
    customerCount: 0,
    operatorCount: 0,
    hasMore: number * size < orders.length,
    page: number,
    pageSize: size,
  };
}

beforeEach(() => {
  localStorage.clear();
  orders = Array.from({ length: 101 }, (_, index) => ({ id: `o${index}`, recipient: `收件人${index}` }));
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: ({ filter }) => page(filter as Record<string, unknown>),
      data_center_fulfillment_counts: () => ({ all: orders.length }),
      warehouse_list_skus: () => [],
      clipboard_write_local: () => null,
      data_center_delete_records: ({ ids }) => {
        orders = orders.filter((order) => !ids.includes(order.id));
        return null;
      },
    },
  });
  fake.handleShell("dialog.message", () => "Ok");
});
afterEach(() => fake.uninstall());

const recordColumns = () => [
  { id: "recipient_name", label: "收件人", width: 100, value: (row: Record<string, unknown>) => String(row.recipient) },
];

const mapper = (order: unknown) => {
  const formal = order as { id: string; recipient: string };
  return { ...formal, recipient: `已映射 ${formal.recipient}` };
};

describe("OrderCenterPage", () => {
  it("maps every listed order and moves back a page after deleting the last page's only order", async () => {
    localStorage.setItem("velto_data_center_page_size_v1", "100");
    render(<OrderCenterPage fromFormalOrder={mapper} recordColumns={recordColumns} />);
    await screen.findByText("共 101 条 · 第 1 / 2 页");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await screen.findByText("共 101 条 · 第 2 / 2 页");
    expect(await screen.findByText("已映射 收件人100")).toBeTruthy();

    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    fireEvent.click(await screen.findByRole("button", { name: "删除所选（1项）" }));
    await screen.findByText("共 100 条 · 第 1 / 1 页");
    expect(fake.argsOf("data_center_delete_records")).toEqual([{ ids: ["o100"] }]);
    const pages = () => fake.argsOf("data_center_list_records").map(({ filter }) => (filter as { page: number }).page);
    await waitFor(() => expect(pages()).toEqual([1, 2, 2, 1]));
    expect(await screen.findByText("已映射 收件人0")).toBeTruthy();
  });

  it("filters by a row's batch and copies its tracking number from the cells", async () => {
    orders = [
      {
        id: "a",
        recipient: "甲",
        dataCenterBatchId: "batch-0001-7f3e9a",
        savedAtMs: new Date(2024, 0, 31, 8, 5, 9).getTime(),
        trackingNumber: "SF100200",
        exportStatus: "exported",
        modifiedAfterExport: true,
        origin: { operatorName: "小王", employeeNo: "E07" },
      },
    ] as unknown as typeof orders;
    const messages: string[] = [];
    render(
      <OrderCenterPage fromFormalOrder={mapper} recordColumns={recordColumns} onMessage={(m) => messages.push(m)} />,
    );
    expect(await screen.findByText("小王 · E07")).toBeTruthy();
    expect(screen.getByText("· 导出后已修改", { exact: false }).className).toContain("danger");

    fireEvent.click(screen.getByRole("button", { name: "SF100200" }));
    await waitFor(() => expect(messages).toContain("已复制单号：SF100200"));
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "SF100200" }]);

    fireEvent.click(screen.getByRole("button", { name: "2024-01-31 08:05:09 · 7f3e9a" }));
    await waitFor(() =>
      expect(fake.argsOf("data_center_list_records").at(-1)?.filter).toMatchObject({
        dataCenterBatchId: "batch-0001-7f3e9a",
        page: 1,
      }),
    );
  });

  it("shows a failed load in the banner", async () => {
    fake.fail("data_center_list_records", new Error("订单中心数据库异常"));
    render(<OrderCenterPage fromFormalOrder={mapper} recordColumns={recordColumns} />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("订单中心数据库异常"));
  });
});
