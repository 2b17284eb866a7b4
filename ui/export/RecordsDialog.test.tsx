import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ExportSummary, FormalBatchSummary } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { RecordsDialog, type RecordsDialogProps } from "./RecordsDialog";

const batch = (id: string, fields: Partial<FormalBatchSummary> = {}): FormalBatchSummary => ({
  id,
  savedAtMs: Date.UTC(2026, 11, 17, 2, 0, 0),
  operatorName: "",
  operatorId: "",
  customerId: "",
  customerName: "",
  recordCount: 2,
  totalUnits: 3,
  notExportedCount: 2,
  exportedCount: 0,
  failedCount: 0,
  normalCount: 1,
  problemCount: 1,
  ...fields,
});

const summary = (eventId: string, fields: Partial<ExportSummary> = {}): ExportSummary => ({
  eventId,
  requestedAtMs: Date.UTC(2026, 11, 17, 2, 0, 0),
  savedAtMs: null,
  finishedAtMs: null,
  units: 2,
  fileName: "",
  filePath: "",
  outcome: "cancelled",
  format: "xlsx",
  scope: "selected",
  legacySummaryOnly: false,
  createdAtMs: 1,
  ...fields,
});

let fake: FakeBridge;
afterEach(() => fake?.uninstall());

function dialog(props: Partial<RecordsDialogProps> = {}) {
  const all: RecordsDialogProps = {
    open: true,
    onClose: vi.fn(),
    refreshKey: 0,
    onMessage: vi.fn(),
    onViewBatch: vi.fn(),
    onRestore: vi.fn(),
    onReexport: vi.fn(),
    ...props,
  };
  return { all, view: render(<RecordsDialog {...all} />) };
}

describe("the import tab", () => {
  it("shows the empty state without page buttons", async () => {
    fake = installFakeBridge({
      handlers: { data_center_list_batches: () => ({ items: [], page: 1, pageSize: 20, total: 0, hasMore: false }) },
    });
    dialog();
    await screen.findByText("还没有导入记录");
    expect(screen.queryByRole("button", { name: "下一页" })).toBeNull();
  });

  it("lists batches, shows one and restores one into the workbench", async () => {
    fake = installFakeBridge({
      handlers: {
        data_center_list_batches: () => ({
          items: [batch("dc-0123456789abcdef", { operatorName: "小王" }), batch("dc-2")],
          page: 1,
          pageSize: 20,
          total: 2,
          hasMore: false,
        }),
        data_center_get_batch: () => [{ id: "o1", recipientName: "王小明" }],
      },
    });
    const { all } = dialog();
    await screen.findByText("共 2 个正式批次；列表按保存时间倒序分页读取，统计在当前筛选范围之外独立计算。");
    expect(screen.getByTitle("dc-0123456789abcdef").textContent).toBe("dc-0123456789abcdef");
    expect(screen.getByText("abcdef")).toBeTruthy();
    expect(screen.getByText("小王")).toBeTruthy();
    expect(screen.getByText("历史未记录")).toBeTruthy();
    expect(fake.argsOf("data_center_list_batches")).toEqual([{ page: 1, pageSize: 20 }]);
    fireEvent.click(screen.getAllByRole("button", { name: "查看批次" })[0]);
    expect(all.onViewBatch).toHaveBeenCalledWith("dc-0123456789abcdef");
    fireEvent.click(screen.getAllByRole("button", { name: "恢复到地址处理" })[1]);
    await waitFor(() => expect(all.onRestore).toHaveBeenCalled());
    expect(fake.argsOf("data_center_get_batch")).toEqual([{ batchId: "dc-2" }]);
    expect(vi.mocked(all.onRestore).mock.calls[0][0][0].recipient_name).toBe("王小明");
  });

  it("reports a failed restore and a failed page read", async () => {
    fake = installFakeBridge({
      handlers: {
        data_center_list_batches: () => ({ items: [batch("dc-1")], page: 1, pageSize: 20, total: 1, hasMore: true }),
      },
      answers: { data_center_get_batch: { error: "数据库读取正式批次失败：busy" } },
    });
    const { all } = dialog();
    fireEvent.click(await screen.findByRole("button", { name: "恢复到地址处理" }));
    await waitFor(() =>
      expect(all.onMessage).toHaveBeenCalledWith("恢复批次到地址处理失败：数据库读取正式批次失败：busy"),
    );
    fake.answer("data_center_list_batches", { error: "坏了" });
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await waitFor(() => expect(all.onMessage).toHaveBeenLastCalledWith("读取导入记录失败：坏了"));
    expect(screen.getByTitle("dc-1")).toBeTruthy();
  });
});

describe("the export tab", () => {
  async function openExportTab(setup: Parameters<typeof installFakeBridge>[0]) {
    fake = installFakeBridge({
      ...setup,
      handlers: {
        data_center_list_batches: () => ({ items: [], page: 1, pageSize: 20, total: 0, hasMore: false }),
        ...setup?.handlers,
      },
    });
    const result = dialog();
    fireEvent.click(screen.getByRole("tab", { name: "导出记录" }));
    return result;
  }

  it("pages through the exports and goes back to page 1 when the search changes", async () => {
    const full = Array.from({ length: 30 }, (_, i) => summary(`ev-${i}`));
    await openExportTab({
      handlers: {
        history_list_exports: ({ page }) => ({
          items: page === 1 ? full : [],
          page,
          pageSize: 30,
          hasMore: page === 1,
        }),
      },
    });
    await screen.findByText("ev-0");
    const next = screen.getByRole("button", { name: "下一页" }) as HTMLButtonElement;
    expect(next.disabled).toBe(false);
    fireEvent.click(next);
    await screen.findByText("没有符合条件的导出记录");
    expect((screen.getByRole("button", { name: "下一页" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("搜索导出记录"), { target: { value: "王" } });
    await screen.findByText("ev-0");
    expect(screen.getByText("第 1 页")).toBeTruthy();
    expect(fake.argsOf("history_list_exports").at(-1)).toEqual({
      filter: { query: "王", outcome: "" },
      page: 1,
      pageSize: 30,
    });
  });

  it("keeps the page when a unit bound changes under all dates, not under the last 7 days", async () => {
    await openExportTab({
      handlers: {
        history_list_exports: ({ page }) => ({ items: [summary(`ev-p${page}`)], page, pageSize: 30, hasMore: true }),
      },
    });
    // The pager is disabled until the first page has come back.
    await screen.findByText("ev-p1");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await screen.findByText("ev-p2");
    fireEvent.change(screen.getByLabelText("最少条数"), { target: { value: "3" } });
    await waitFor(() =>
      expect(fake.argsOf("history_list_exports").at(-1)).toMatchObject({ filter: { minUnits: 3 }, page: 2 }),
    );
    fireEvent.change(screen.getByLabelText("导出日期"), { target: { value: "7d" } });
    await screen.findByText("ev-p1");
    fireEvent.click(await screen.findByRole("button", { name: "下一页" }));
    await screen.findByText("ev-p2");
    fireEvent.change(screen.getByLabelText("最少条数"), { target: { value: "4" } });
    await screen.findByText("ev-p1");
  });

  it("shows a cancelled export without a file and a detail with its records, re-exported as a copy", async () => {
    const frozen = { id: "o1", recipientName: "王小明" };
    const { all } = await openExportTab({
      handlers: {
        history_list_exports: () => ({
          items: [summary("ev-1"), summary("ev-2", { fileName: "a.xlsx", filePath: "/d/a.xlsx", outcome: "success" })],
          page: 1,
          pageSize: 30,
          hasMore: false,
        }),
        history_get_export: ({ eventId }) => ({
          ...summary(eventId),
          exportProfileSnapshotJson: "{}",
          items: [frozen],
        }),
      },
    });
    const cancelled = (await screen.findByText("ev-1")).closest("article")!;
    expect(within(cancelled).getByText("未生成文件")).toBeTruthy();
    expect(within(cancelled).getByText("已取消").className).toContain("danger");
    expect(within(cancelled).queryByRole("button", { name: "定位文件" })).toBeNull();
    const succeeded = screen.getByText("ev-2").closest("article")!;
    expect(within(succeeded).getByRole("button", { name: "定位文件" })).toBeTruthy();

    fireEvent.click(within(cancelled).getByRole("button", { name: "查看内容" }));
    const detail = await screen.findByRole("dialog", { name: "导出内容追溯" });
    expect(within(detail).getByText("旧版兼容模板")).toBeTruthy();
    expect(within(detail).getByText("当时实际导出的 1 条")).toBeTruthy();
    expect(within(detail).getByText("旧历史未记录")).toBeTruthy();
    fireEvent.click(within(detail).getByRole("button", { name: "使用当时模板再次导出" }));
    expect(vi.mocked(all.onReexport).mock.calls[0][0][0].recipient_name).toBe("王小明");
    expect(screen.queryByRole("dialog", { name: "导出内容追溯" })).toBeNull();
  });

  it("shows the legacy notice without the re-export button and reports failed reads", async () => {
    const { all } = await openExportTab({
      handlers: {
        history_list_exports: () => ({
          items: [summary("ev-old", { legacySummaryOnly: true, outcome: "导出成功" })],
          page: 1,
          pageSize: 30,
          hasMore: false,
        }),
        history_get_export: ({ eventId }) => ({
          ...summary(eventId, { legacySummaryOnly: true }),
          exportProfileSnapshotJson: "",
          items: [],
        }),
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "查看内容" }));
    const detail = await screen.findByRole("dialog", { name: "导出内容追溯" });
    expect(await within(detail).findByText("旧版本记录，仅有导出摘要，无地址明细")).toBeTruthy();
    expect(within(detail).queryByRole("button", { name: "使用当时模板再次导出" })).toBeNull();
    fireEvent.click(within(detail).getByRole("button", { name: "关闭" }));
    fake.answer("history_get_export", { error: "无法读取导出记录" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "查看内容" })));
    await waitFor(() => expect(all.onMessage).toHaveBeenCalledWith("读取导出详情失败：无法读取导出记录"));
    fake.answer("history_list_exports", { error: "坏了" });
    fireEvent.change(screen.getByLabelText("导出状态"), { target: { value: "pending" } });
    await waitFor(() => expect(all.onMessage).toHaveBeenCalledWith("读取本地导出历史失败：坏了"));
  });
});
