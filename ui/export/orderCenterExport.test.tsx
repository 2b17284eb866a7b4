// The order center page with the window's export flow behind it, as the root wires them: how an
// export's end shows on the page (error banner or progress line).
import { configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GeneralSettings } from "../lib/generalSettings";
import { installFakeBridge, type CommandHandlers, type FakeBridge } from "../lib/fakeBridge";
import { OrderCenterPage } from "../orders/OrderCenterPage";
import { listedPage } from "../orders/listedPage.fixture";
import { forgetPageMemory } from "../orders/pageMemory";
import { presetProfile } from "./exportColumns";
import { ExportQualityDialog } from "./ExportQualityDialog";
import { orderCenterExportState, useExportController } from "./useExportController";

// The page waits 120 ms before each load; a busy machine needs more than the default second.
configure({ asyncUtilTimeout: 5000 });

const orders = [
  { id: "o1", recipientName: "王小明" },
  { id: "o2", recipientName: "赵六" },
];

const general: GeneralSettings = {
  defaultSenderId: "",
  defaultExportDirectory: "/exports",
  filenamePattern: "{count}单",
  revealAfterExport: false,
  autoCompleteRegions: true,
  oneBoxPerRow: true,
};

const recordColumns = () => [
  {
    id: "recipient_name",
    label: "收件人",
    width: 100,
    value: (row: Record<string, unknown>) => String(row.recipient_name),
  },
];

let fake: FakeBridge;

function install(handlers: CommandHandlers = {}) {
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: () => listedPage(orders, orders.length),
      data_center_fulfillment_counts: () => ({ all: orders.length }),
      data_center_options: () => ({ operators: [], senders: [], customers: [], batches: [] }),
      data_center_distinct_values: () => [],
      data_center_all_records: () => orders,
      data_center_selected: ({ ids }) => orders.filter((order) => ids.includes(order.id)),
      warehouse_list_skus: () => [],
      warehouse_check_export_stock: () => null,
      team_current_origin: () => ({ operatorId: "op-1" }),
      history_create_export: () => null,
      history_finish_export: () => null,
      write_export_file: ({ directory, fileName }) => `${directory}/${fileName}`,
      save_export_file: () => null,
      set_app_update_guard: () => null,
      ...handlers,
    },
  });
}

// The root's wiring: the flow's state on the page, its recorded outcomes reloading the page.
function OrderCenterWithExport({ defaultExportDirectory = "/exports" }: { defaultExportDirectory?: string }) {
  const [historyRefresh, setHistoryRefresh] = useState(0);
  const exporter = useExportController({
    setMessage: vi.fn(),
    general: { ...general, defaultExportDirectory },
    exportProfile: presetProfile("standard"),
    onOrderCenter: true,
    showOrderCenter: vi.fn(),
    teamBusy: false,
    refreshHistory: () => setHistoryRefresh((value) => value + 1),
  });
  return (
    <>
      <OrderCenterPage
        recordColumns={recordColumns}
        refreshKey={historyRefresh}
        onExport={exporter.reviewDataCenterExport}
        exportState={orderCenterExportState(exporter)}
      />
      <ExportQualityDialog controller={exporter} templateName="标准快递" />
    </>
  );
}

const banner = () => screen.queryByRole("alert")?.textContent ?? null;
const progressLine = () => document.querySelector(".order-center-export")?.textContent ?? null;
const listReads = () => fake.argsOf("data_center_list_records").length;

async function exportView() {
  const button = await screen.findByRole<HTMLButtonElement>("button", { name: "导出（2）" });
  // Disabled while the page loads, as it does after each recorded outcome.
  await waitFor(() => expect(button.disabled).toBe(false));
  fireEvent.click(button);
  fireEvent.click(await screen.findByRole("button", { name: "仍然导出" }));
}

beforeEach(() => {
  localStorage.clear();
  forgetPageMemory();
});
afterEach(() => fake.uninstall());

describe("an export started from the order center", () => {
  it.each([
    {
      when: "writing the file fails",
      handlers: { write_export_file: () => Promise.reject(new Error("文件保存失败，请检查目录权限")) },
      text: "导出失败（正在写入默认导出目录）：文件保存失败，请检查目录权限",
    },
    {
      when: "the stock check fails",
      handlers: { warehouse_check_export_stock: () => Promise.reject(new Error("库存不足：礼盒")) },
      text: "导出失败（正在检查库存）：库存不足：礼盒",
    },
  ] as const)("shows its failure in the error banner when $when, also after the reload", async (c) => {
    install(c.handlers as CommandHandlers);
    render(<OrderCenterWithExport />);
    await screen.findByText("王小明");
    const before = listReads();
    await exportView();
    await waitFor(() => expect(banner()).toBe(c.text));
    expect(progressLine()).toBeNull();
    // A failed write is recorded, which reloads the page; the reload keeps the failure in view.
    if (fake.names.includes("history_finish_export")) await waitFor(() => expect(listReads()).toBe(before + 1));
    expect(banner()).toBe(c.text);
  });

  it("clears the failure from the banner when the next export starts and shows its result on the progress line", async () => {
    install();
    fake.fail("write_export_file", new Error("文件保存失败，请检查目录权限"));
    render(<OrderCenterWithExport />);
    await screen.findByText("王小明");
    const before = listReads();
    await exportView();
    await waitFor(() => expect(banner()).toBe("导出失败（正在写入默认导出目录）：文件保存失败，请检查目录权限"));
    // The recorded failure reloads the page, which holds the export button while it loads: the
    // next export waits for that reload, not for the moment before it begins.
    await waitFor(() => expect(listReads()).toBe(before + 1));

    fake.hold("warehouse_check_export_stock");
    await exportView();
    await waitFor(() => expect(fake.held("warehouse_check_export_stock")).toHaveLength(1));
    expect(banner()).toBeNull();
    expect(progressLine()).toBe("正在检查库存…");
    fake.held("warehouse_check_export_stock")[0].resolve(null);
    await waitFor(() => expect(progressLine()).toBe("已成功导出 2 条。文件位置：/exports/2单.xlsx定位文件"));
    expect(banner()).toBeNull();
  });

  it("keeps a cancelled save on the progress line, not in the banner", async () => {
    install();
    render(<OrderCenterWithExport defaultExportDirectory="" />);
    await screen.findByText("王小明");
    await exportView();
    await waitFor(() => expect(progressLine()).toBe("已取消保存，本次未生成导出文件；本地快照仍保留。"));
    expect(banner()).toBeNull();
  });

  it("shows a failed read of the orders to check in the banner and the status line", async () => {
    install();
    fake.fail("data_center_selected", new Error("订单中心数据库异常"));
    render(<OrderCenterWithExport />);
    await screen.findByText("王小明");
    fireEvent.click(await screen.findByRole("button", { name: "导出（2）" }));
    await waitFor(() => expect(banner()).toBe("订单中心数据库异常"));
    expect(document.querySelector(".order-center-status")?.textContent).toBe("订单中心数据库异常");
    expect(screen.queryByRole("dialog", { name: "导出前质量检查" })).toBeNull();
  });
});
