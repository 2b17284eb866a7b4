import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { PrintTasksPanel } from "./PrintTasksPanel";

const document = (recordId: string, trackingNumber: string, status: string, safeErrorMessage = "") => ({
  recordId,
  trackingNumber,
  status,
  errorCode: "",
  safeErrorMessage,
  lastEventAtMs: 1_700_000_000_000,
});

const task = (taskId: string, documents: ReturnType<typeof document>[]) => {
  const succeeded = documents.filter((d) => d.status === "success").length;
  const failed = documents.filter((d) => d.status === "failed").length;
  return {
    taskId,
    createdAtMs: 1_700_000_000_000,
    printerName: "",
    cpCode: "YTO",
    courierName: "",
    documentCount: documents.length,
    succeeded,
    failed,
    unconfirmed: documents.length - succeeded - failed,
    status: failed > 0 ? "partial_failed" : "pending",
    documents,
  };
};

const mixed = task("task-0123456789abcdef-long", [
  document("r1", "YT1", "success"),
  document("r2", "YT2", "failed", "缺纸"),
  document("r3", "YT3", "unconfirmed"),
]);

const order = (id: string, tracking: string) => ({
  id,
  trackingNumber: tracking,
  waybillStatus: "printing",
  waybillCpCode: "YTO",
  waybillTemplateUrl: "https://t/yto",
});

let bridge: FakeBridge;
let messages: string[];
let changes: number;

function setup(pages: (offset: number) => { tasks: object[]; total: number }) {
  bridge = installFakeBridge({
    handlers: {
      shipping_print_tasks: ({ offset }) => ({ ...pages(offset), firstTaskAtMs: null }),
      clipboard_write_local: () => null,
      data_center_set_waybill_state: () => null,
      data_center_append_waybill_event: () => null,
    },
  });
  messages = [];
  changes = 0;
  render(
    <PrintTasksPanel
      printer="甲"
      onMessage={(text) => messages.push(text)}
      onOrdersChanged={() => (changes += 1)}
    />,
  );
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

afterEach(() => bridge.uninstall());

describe("the print-tasks panel", () => {
  it("pages by 50 and keeps the pager's buttons within the pages", async () => {
    setup((offset) => ({ tasks: [task(`t-${offset}`, [document("r", "YT", "success")])], total: 120 }));
    await screen.findByText("共 120 个打印任务 · 第 1 / 3 页");
    expect(button("上一页").disabled).toBe(true);
    fireEvent.click(button("下一页"));
    await screen.findByText("共 120 个打印任务 · 第 2 / 3 页");
    fireEvent.click(button("下一页"));
    await screen.findByText("共 120 个打印任务 · 第 3 / 3 页");
    expect(button("下一页").disabled).toBe(true);
    fireEvent.click(button("上一页"));
    await screen.findByText("共 120 个打印任务 · 第 2 / 3 页");
    expect(bridge.argsOf("shipping_print_tasks").map((args) => args.offset)).toEqual([0, 50, 100, 50]);
    expect(bridge.argsOf("shipping_print_tasks").every((args) => args.limit === 50)).toBe(true);
  });

  it("shows one page without a pager, and the empty list's text", async () => {
    setup(() => ({ tasks: [], total: 0 }));
    await screen.findByText("共 0 个打印任务 · 第 1 / 1 页");
    expect(screen.getByText(/还没有打印任务记录/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "下一页" })).toBeNull();
  });

  it("shows a task's cells, its actions by its counts and one detail row at a time", async () => {
    setup(() => ({ tasks: [mixed, task("t-ok", [document("r9", "YT9", "success")])], total: 2 }));
    const id = await screen.findByText("task-0123456789a…");
    expect(id.getAttribute("title")).toBe("task-0123456789abcdef-long");
    const [first, second] = screen.getAllByRole("row").slice(1);
    expect(within(first).getByText("组件默认打印机")).toBeTruthy();
    expect(within(first).getByText("圆通速递")).toBeTruthy();
    expect(within(first).getByText("部分失败").className).toBe("waybill-status tone-danger");
    expect(
      within(first)
        .getAllByText("1")
        .some((cell) => cell.className === "danger-text"),
    ).toBe(true);
    expect(within(second).queryByRole("button", { name: "重打失败项" })).toBeNull();
    expect(within(second).queryByRole("button", { name: "复制待处理单号" })).toBeNull();
    fireEvent.click(within(first).getByRole("button", { name: "详情" }));
    expect(screen.getByText("缺纸")).toBeTruthy();
    expect(screen.getByText("未确认", { selector: ".waybill-status" }).className).toBe("waybill-status tone-progress");
    fireEvent.click(within(second).getByRole("button", { name: "详情" }));
    expect(screen.queryByText("缺纸")).toBeNull();
  });

  it("copies one line per document still to handle, and says when the clipboard refuses", async () => {
    setup(() => ({ tasks: [mixed], total: 1 }));
    fireEvent.click(await screen.findByRole("button", { name: "复制待处理单号" }));
    await waitFor(() => expect(messages).toEqual(["已复制 2 条待处理单号（可粘贴到 Excel）。"]));
    expect(bridge.argsOf("clipboard_write_local")).toEqual([{ text: "YT2\t打印失败\t缺纸\nYT3\t未确认" }]);
    bridge.fail("clipboard_write_local", "denied");
    fireEvent.click(button("复制待处理单号"));
    await waitFor(() => expect(messages.at(-1)).toBe("复制失败，请检查剪贴板权限。"));
  });

  it("shows the busy hint while a task is queried again, then applies the receipt and reloads", async () => {
    setup(() => ({ tasks: [mixed], total: 1 }));
    bridge.handle("data_center_orders_by_ids", () => [order("r2", "YT2"), order("r3", "YT3")]);
    bridge.hold("cainiao_print_get_task_status");
    fireEvent.click(await screen.findByRole("button", { name: "重新查询状态" }));
    await screen.findByText("正在处理任务 task-0123456789abcdef-long…");
    expect(button("重新查询状态").disabled).toBe(true);
    expect(button("重打失败项").disabled).toBe(true);
    expect(bridge.argsOf("data_center_orders_by_ids")).toEqual([{ ids: ["r1", "r2", "r3"] }]);
    await waitFor(() => expect(bridge.held("cainiao_print_get_task_status")).toHaveLength(1));
    bridge.held("cainiao_print_get_task_status")[0].resolve({
      printStatus: [
        {
          taskID: "task-0123456789abcdef-long",
          detailStatus: [
            { documentID: "YT2", status: "success" },
            { documentID: "YT3", status: "failed", msg: "卡纸" },
          ],
        },
      ],
    });
    await waitFor(() =>
      expect(messages).toEqual(["任务 task-0123456789abcdef-long 已重新查询：成功 1 张、失败 1 张、仍无结论 0 张。"]),
    );
    expect(screen.queryByText(/正在处理任务/)).toBeNull();
    expect(changes).toBe(1);
    await waitFor(() => expect(bridge.argsOf("shipping_print_tasks")).toHaveLength(2));
    expect(
      bridge
        .argsOf("data_center_set_waybill_state")
        .map((args) => (args.input as { waybillStatus: string }).waybillStatus),
    ).toEqual(["printed", "print_failed"]);
  });

  it.each([
    [
      "orders that no longer exist",
      () => [],
      {},
      "任务 task-0123456789abcdef-long 涉及 3 张面单，但这些正式订单已不存在（可能被删除），无法回填。",
    ],
    [
      "a receipt it cannot read",
      () => [order("r2", "YT2")],
      {},
      "任务 task-0123456789abcdef-long 的回执结构无法识别，状态保持不变（不会假成功）。",
    ],
  ])("changes nothing for %s", async (_case, orders, receipt, message) => {
    setup(() => ({ tasks: [mixed], total: 1 }));
    bridge.handle("data_center_orders_by_ids", orders);
    bridge.handle("cainiao_print_get_task_status", () => receipt);
    fireEvent.click(await screen.findByRole("button", { name: "重新查询状态" }));
    await waitFor(() => expect(messages).toEqual([message]));
    expect(bridge.names).not.toContain("data_center_set_waybill_state");
    expect(changes).toBe(0);
  });

  it("reprints only the failed documents' orders with their numbers on the page's printer", async () => {
    setup(() => ({ tasks: [mixed], total: 1 }));
    const printData = JSON.stringify({
      templateURL: "https://t/yto",
      data: { waybillCode: "YT2", recipient: {}, sender: {} },
    });
    bridge.handle("data_center_orders_by_ids", () => [
      { ...order("r2", "YT2"), waybillStatus: "print_failed", waybillPrintData: printData },
      { ...order("r3", "YT3"), waybillPrintData: printData },
    ]);
    bridge.handle("cainiao_print_documents", () => ({ taskID: "task-new", status: "success" }));
    bridge.handle("cainiao_print_get_task_status", () => ({
      printStatus: [{ taskID: "task-new", detailStatus: [{ documentID: "YT2", status: "success" }] }],
    }));
    fireEvent.click(await screen.findByRole("button", { name: "重打失败项" }));
    await waitFor(() => expect(messages.at(-1)).toBe("重打完成：成功 1 · 失败 0 · 未确认 0（全部复用原单号）。"));
    const [submitted] = bridge.argsOf("cainiao_print_documents") as Array<{
      documents: Array<{ documentID: string }>;
      printer: string;
    }>;
    expect(submitted.documents.map((d) => d.documentID)).toEqual(["YT2"]);
    expect(submitted.printer).toBe("甲");
    expect(changes).toBe(1);
  });

  it("masks secrets in a failure to load and cuts it to 200 characters", async () => {
    setup(() => {
      throw new Error(`网关错误 token=abc123 AppSecret=s3cr3t ${"x".repeat(300)}`);
    });
    await waitFor(() => expect(messages).toHaveLength(1));
    expect(messages[0]).toMatch(/^读取打印任务失败：网关错误 token=\*\*\* AppSecret=\*\*\* x+$/);
    expect(messages[0].length).toBe("读取打印任务失败：".length + 200);
  });
});
