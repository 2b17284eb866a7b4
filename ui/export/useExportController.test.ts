import { act, renderHook, waitFor } from "@testing-library/react";
import type { GeneralSettings } from "../lib/generalSettings";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { presetProfile } from "./exportColumns";
import { useExportController, type ExportControllerInput } from "./useExportController";

const general: GeneralSettings = {
  defaultSenderId: "",
  defaultExportDirectory: "/exports",
  filenamePattern: "{count}单",
  revealAfterExport: true,
  autoCompleteRegions: true,
  oneBoxPerRow: true,
};

// The formal orders as the back end answers them.
let stored: Array<Record<string, unknown> & { id: string }>;
let fake: FakeBridge;

function install(overrides: Parameters<typeof installFakeBridge>[0] = {}) {
  fake = installFakeBridge({
    ...overrides,
    handlers: {
      data_center_selected: ({ ids }) => stored.filter((o) => ids.includes(o.id)),
      warehouse_list_skus: () => [],
      warehouse_check_export_stock: () => null,
      team_current_origin: () => ({ operatorId: "op-1" }),
      history_create_export: () => null,
      history_finish_export: () => null,
      write_export_file: ({ directory, fileName }) => `${directory}/${fileName}`,
      save_export_file: () => null,
      set_app_update_guard: () => null,
      ...overrides.handlers,
    },
    answers: { "shell:opener.reveal_item_in_dir": { ok: null }, ...overrides.answers },
  });
}

function controller(input: Partial<ExportControllerInput> = {}) {
  const props: ExportControllerInput = {
    setMessage: vi.fn(),
    general,
    exportProfile: presetProfile("standard"),
    onOrderCenter: true,
    showOrderCenter: vi.fn(),
    teamBusy: false,
    refreshHistory: vi.fn(),
    openTeamSettings: vi.fn(),
    ...input,
  };
  return { props, hook: renderHook(() => useExportController(props)) };
}

async function reviewAndExport(hook: ReturnType<typeof controller>["hook"]) {
  await act(() => hook.result.current.reviewDataCenterExport(stored.map((o) => o.id)));
  const review = hook.result.current.review!;
  await act(() => hook.result.current.performExport(review.scope, review.rows));
}

const finishes = () => fake.argsOf("history_finish_export").map((a) => a.finish as Record<string, unknown>);

beforeEach(() => {
  stored = [
    { id: "o1", recipientName: "王小明", quantity: 2 },
    { id: "o2", recipientName: "赵六", warehouseSkuId: "gone" },
  ];
});
afterEach(() => fake?.uninstall());

describe("the export flow", () => {
  it("freezes, writes into the default directory, records the success and reveals the file", async () => {
    install();
    const { props, hook } = controller();
    await reviewAndExport(hook);
    expect(fake.names.filter((n) => !n.startsWith("set_app") && !n.startsWith("shell:"))).toEqual([
      "data_center_selected",
      "warehouse_list_skus",
      "data_center_selected",
      "warehouse_check_export_stock",
      "team_current_origin",
      "history_create_export",
      "write_export_file",
      "history_finish_export",
    ]);
    const frozen = fake.argsOf("history_create_export")[0].export as Record<string, unknown>;
    expect(frozen).toMatchObject({ units: 2, fileName: "2单.xlsx", format: "xlsx", scope: "selected" });
    expect(frozen.items).toMatchObject([
      { id: "o1", recipientName: "王小明", quantity: "2" },
      { id: "o2", recipientName: "赵六", warehouseSkuId: "gone" },
    ]);
    const snapshot = JSON.parse(frozen.exportProfileSnapshotJson as string);
    expect(Object.keys(snapshot)).toEqual(["format", "scope", "filenamePattern", "profile", "displayVersion"]);
    expect(snapshot.profile.templateName).toBe("标准快递");
    expect(fake.argsOf("write_export_file")[0]).toMatchObject({ directory: "/exports", fileName: "2单.xlsx" });
    expect(finishes()[0]).toMatchObject({
      eventId: frozen.eventId,
      outcome: "success",
      fileName: "2单.xlsx",
      filePath: "/exports/2单.xlsx",
    });
    expect(fake.argsOf("shell:opener.reveal_item_in_dir")).toEqual([{ paths: ["/exports/2单.xlsx"] }]);
    expect(props.refreshHistory).toHaveBeenCalledTimes(1);
    expect(hook.result.current.exportNotice).toBe("已成功导出 2 条。文件位置：/exports/2单.xlsx");
    expect(props.setMessage).toHaveBeenLastCalledWith("已成功导出 2 条：/exports/2单.xlsx");
    expect(hook.result.current.review).toBeNull();
    expect(hook.result.current.exportBusy).toBe(false);
  });

  it("holds the busy key of the export file write while the export runs", async () => {
    install();
    fake.hold("warehouse_check_export_stock");
    const { hook } = controller();
    await act(() => hook.result.current.reviewDataCenterExport(["o1"]));
    const review = hook.result.current.review!;
    let running: Promise<void> = Promise.resolve();
    act(() => {
      running = hook.result.current.performExport(review.scope, review.rows);
    });
    // The stage is shown in a later turn than the held check is asked for.
    await waitFor(() => {
      expect(fake.held("warehouse_check_export_stock")).toHaveLength(1);
      expect(hook.result.current.exportBusy).toBe(true);
      expect(hook.result.current.exportStage).toBe("正在检查库存…");
    });
    await waitFor(() =>
      expect(fake.argsOf("set_app_update_guard")).toContainEqual({ key: "导出文件写入", active: true }),
    );
    await act(async () => {
      hook.result.current.performExport(review.scope, review.rows);
    });
    expect(hook.result.current.exportNotice).toBe("上一次导出还没有结束，请等它完成后再试。");
    fake.held("warehouse_check_export_stock")[0].resolve(null);
    await act(() => running);
    expect(fake.argsOf("set_app_update_guard").at(-1)).toEqual({ key: "导出文件写入", active: false });
  });

  it("shows the SKU summary in the review and refuses an empty selection", async () => {
    install({ handlers: { warehouse_list_skus: () => [{ id: "off", enabled: false }] } });
    const { props, hook } = controller();
    await act(() => hook.result.current.reviewDataCenterExport(["o1", "o2"]));
    expect(hook.result.current.review?.sku).toEqual({ unmatched: 1, missing: 1, disabled: 0, unbound: 2 });
    expect(hook.result.current.review?.report.total).toBe(2);
    await act(() => hook.result.current.reviewDataCenterExport(["nope"]));
    expect(props.setMessage).toHaveBeenLastCalledWith("请先选择要导出的记录。");
    expect(hook.result.current.exportNotice).toBe("请先选择要导出的记录。");
  });

  it("records a cancelled save dialog, also when the directory is only blanks", async () => {
    install();
    const { hook } = controller({ general: { ...general, defaultExportDirectory: "  ", revealAfterExport: false } });
    await reviewAndExport(hook);
    expect(fake.argsOf("save_export_file")[0]).toMatchObject({ defaultPath: "2单.xlsx", format: "xlsx" });
    expect(finishes().map((f) => f.outcome)).toEqual(["cancelled"]);
    expect(finishes()[0]).not.toHaveProperty("savedAtMs");
    expect(hook.result.current.exportNotice).toBe("已取消保存，本次未生成导出文件；本地快照仍保留。");
    expect(hook.result.current.exportFailed).toBe(false);
  });

  it("shows the fresh orders again when they changed since the check, without freezing", async () => {
    install();
    const { hook } = controller();
    await act(() => hook.result.current.reviewDataCenterExport(["o1", "o2"]));
    stored[0] = { ...stored[0], recipientName: "王大明" };
    const review = hook.result.current.review!;
    await act(() => hook.result.current.performExport(review.scope, review.rows));
    expect(hook.result.current.exportNotice).toBe("订单已发生变化，请重新核对最新内容后确认。");
    expect(hook.result.current.review?.rows[0].recipient_name).toBe("王大明");
    expect(fake.names).not.toContain("history_create_export");
  });

  it.each([
    [
      "the stock check fails",
      { warehouse_check_export_stock: () => Promise.reject(new Error("库存不足：礼盒")) },
      "导出失败（正在检查库存）：库存不足：礼盒",
      [],
    ],
    [
      "the freeze fails",
      { history_create_export: () => Promise.reject(new Error("正式订单已修改，请刷新后重新发起导出")) },
      "导出失败（正在确认打单身份）：本地导出追溯记录创建失败，已停止导出：正式订单已修改，请刷新后重新发起导出",
      [],
    ],
    [
      "the write fails",
      { write_export_file: () => Promise.reject(new Error("文件保存失败，请检查目录权限")) },
      "导出失败（正在写入默认导出目录）：文件保存失败，请检查目录权限",
      ["failed"],
    ],
    [
      "recording the success fails",
      { history_finish_export: () => Promise.reject(new Error("无法更新导出记录")) },
      "导出失败（正在写入默认导出目录）：无法更新导出记录",
      ["success"],
    ],
  ] as const)("ends as a failure when %s", async (_name, handlers, notice, outcomes) => {
    install({ handlers: handlers as NonNullable<Parameters<typeof installFakeBridge>[0]>["handlers"] });
    const { props, hook } = controller();
    await reviewAndExport(hook);
    expect(hook.result.current.exportNotice).toBe(notice);
    expect(hook.result.current.exportFailed).toBe(true);
    expect(props.setMessage).toHaveBeenLastCalledWith(`导出失败：${notice.slice(notice.indexOf("：") + 1)}`);
    expect(finishes().map((f) => f.outcome)).toEqual(outcomes);
    expect(hook.result.current.exportBusy).toBe(false);
  });

  it("fails the export when the profile has no enabled column and records it", async () => {
    install();
    const profile = presetProfile("standard");
    profile.fields.forEach((f) => (f.enabled = false));
    const { hook } = controller({ exportProfile: profile });
    await reviewAndExport(hook);
    expect(hook.result.current.exportNotice).toBe("导出失败（正在生成文件）：导出模板至少需要启用一个字段");
    expect(finishes().map((f) => f.outcome)).toEqual(["failed"]);
  });

  it("asks for an operator before freezing", async () => {
    install({ handlers: { team_current_origin: () => ({ operatorId: "" }) } });
    const { props, hook } = controller();
    await reviewAndExport(hook);
    expect(hook.result.current.exportNotice).toBe("请先选择当前员工，再正式打单。");
    expect(props.openTeamSettings).toHaveBeenCalled();
    expect(props.showOrderCenter).toHaveBeenCalled();
    expect(fake.names).not.toContain("history_create_export");
  });

  it.each([
    [{ onOrderCenter: false }, "正式导出只能从订单中心发起，请先把识别结果保存到订单中心。"],
    [{ teamBusy: true }, "正在与汇总中心同步，请稍后再导出。"],
  ])("refuses to start %o", async (input, notice) => {
    install();
    const { hook } = controller(input);
    await act(() => hook.result.current.performExport("selected", []));
    expect(hook.result.current.exportNotice).toBe(notice);
    expect(fake.names.filter((n) => n !== "set_app_update_guard")).toEqual([]);
  });
});
